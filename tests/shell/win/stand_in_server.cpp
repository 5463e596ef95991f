// Stands in for a vantri-server.exe that hangs before printing its access link, which the
// real server never does on purpose: it prints nothing and keeps running until it is ended.
#include <windows.h>

int main() {
    for (;;) Sleep(INFINITE);
}
