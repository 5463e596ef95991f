/*
 * Holds the one shared hooks object, built on first call.
 */
#include "masterdata/master_io.h"

namespace vantri {

MasterIoHooks& master_io_hooks() {
    static MasterIoHooks hooks;
    return hooks;
}

}  // namespace vantri
