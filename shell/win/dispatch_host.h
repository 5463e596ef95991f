// A host object lent to the page through AddHostObjectToScript: an IDispatch whose
// dispatch ids are the 1-based positions of the object's method names (matched exactly;
// an unknown name gets -1 and DISP_E_UNKNOWNNAME). Invoke passes the arguments in call
// order as JSON (strings as text, booleans as booleans, anything else as null) and gives
// the answer back as a string or a boolean. A refused call answers E_INVALIDARG for
// "E_INVALIDARG" and DISP_E_EXCEPTION otherwise. Runs on the window thread only.
#pragma once

#include <atomic>
#include <memory>

#include <oaidl.h>

#include "host_object.h"

namespace vantri::shell {

class DispatchHost : public IDispatch {
public:
    // Starts with one reference, which the caller owns.
    explicit DispatchHost(std::shared_ptr<HostObject> object) : object_(std::move(object)) {}
    virtual ~DispatchHost() = default;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override;
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override;
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT* result,
                                     EXCEPINFO*, UINT*) override;

private:
    std::atomic<ULONG> count_{1};
    std::shared_ptr<HostObject> object_;
};

}  // namespace vantri::shell
