#include "app/run.h"

int main(int argc, char** argv) { return vantri::run_server(argc, argv); }
