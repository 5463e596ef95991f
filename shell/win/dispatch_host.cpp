/*
 * Translates COM automation calls into calls on a HostObject: names become ids, variants become
 * JSON, and the answer becomes a variant. GetIDsOfNames and Invoke each fetch method_names, so an
 * id a caller holds is good only while that list keeps its order.
 */
#include "dispatch_host.h"

#include "shell/platform/win_text.h"

namespace vantri::shell {

namespace {

nlohmann::json argument(const VARIANT& v) {
    // A null BSTR is by COM convention an empty string, not a missing value.
    if (v.vt == VT_BSTR) return v.bstrVal ? wide_to_utf8(std::wstring_view(v.bstrVal)) : std::string();
    if (v.vt == VT_BOOL) return v.boolVal != VARIANT_FALSE;
    return nullptr;
}

HRESULT set_result(VARIANT* result, const nlohmann::json& value) {
    // A caller that wants no answer passes null; the method has still run.
    if (result == nullptr) return S_OK;
    VariantInit(result);
    if (value.is_boolean()) {
        result->vt = VT_BOOL;
        result->boolVal = value.get<bool>() ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    // Values other than strings and booleans go out as their JSON text, so null arrives as the
    // string "null".
    const std::wstring text = utf8_to_wide(value.is_string() ? value.get<std::string>() : value.dump());
    result->vt = VT_BSTR;
    result->bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return result->bstrVal ? S_OK : E_OUTOFMEMORY;
}

}  // namespace

HRESULT DispatchHost::QueryInterface(REFIID riid, void** out) {
    if (out == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch)) {
        *out = static_cast<IDispatch*>(this);
        // The returned pointer carries a reference that the caller must release.
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG DispatchHost::AddRef() { return ++count_; }

ULONG DispatchHost::Release() {
    // The count is kept in a local because the member is gone after the delete.
    const ULONG left = --count_;
    if (left == 0) delete this;
    return left;
}

HRESULT DispatchHost::GetTypeInfoCount(UINT* count) {
    if (count == nullptr) return E_POINTER;
    *count = 0;
    return S_OK;
}

HRESULT DispatchHost::GetTypeInfo(UINT, LCID, ITypeInfo**) { return E_NOTIMPL; }

HRESULT DispatchHost::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
    const auto methods = object_->method_names();
    HRESULT answer = S_OK;
    for (UINT i = 0; i < count; ++i) {
        // Each id is set before the search, and the loop goes on after an unknown name, so the
        // whole array is filled.
        ids[i] = DISPID_UNKNOWN;
        const std::string name = wide_to_utf8(names[i] ? std::wstring_view(names[i]) : std::wstring_view());
        for (std::size_t m = 0; m < methods.size(); ++m) {
            // The third method gets id 3. Starting at 1 keeps clear of 0, which is DISPID_VALUE.
            if (methods[m] == name) ids[i] = static_cast<DISPID>(m + 1);
        }
        if (ids[i] == DISPID_UNKNOWN) answer = DISP_E_UNKNOWNNAME;
    }
    return answer;
}

HRESULT DispatchHost::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                             UINT*) {
    const auto methods = object_->method_names();
    if (id < 1 || static_cast<std::size_t>(id) > methods.size()) return DISP_E_MEMBERNOTFOUND;
    // The parameters come last-first.
    nlohmann::json args = nlohmann::json::array();
    if (params != nullptr) {
        // For f(a, b), rgvarg holds b, a; counting down from cArgs restores a, b.
        for (UINT i = params->cArgs; i > 0; --i) args.push_back(argument(params->rgvarg[i - 1]));
    }
    // C++ exceptions must not cross a COM call, so they become HRESULTs; bad_alloc is caught
    // before its base std::exception.
    try {
        return set_result(result, object_->call(methods[static_cast<std::size_t>(id - 1)], args));
    } catch (const HostCallError& refused) {
        return refused.error == "E_INVALIDARG" ? E_INVALIDARG : DISP_E_EXCEPTION;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (const std::exception&) {
        return DISP_E_EXCEPTION;
    }
}

}  // namespace vantri::shell
