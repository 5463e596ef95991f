/*
 * Copies the arguments into strings that live until run_server returns, and passes it pointers to
 * them ending in a null, as argv does.
 */
#include "app/run.h"
#include "platform/program_arguments.h"

#include <string>
#include <vector>

int main(int argc, char** argv) {
    std::vector<std::string> arguments = vantri::platform::program_arguments(argc, argv);
    std::vector<char*> pointers;
    for (std::string& argument : arguments) pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    return vantri::run_server(static_cast<int>(arguments.size()), pointers.data());
}
