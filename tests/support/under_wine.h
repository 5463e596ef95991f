// Whether the test program runs under Wine rather than on Windows itself (never on
// Linux), for the few steps where Wine behaves otherwise; each such skip says why.
#pragma once

namespace vantri::test {

bool under_wine();

}  // namespace vantri::test
