#include <filesystem>
#include <iostream>
#include <string>

// Placeholder entry point until the server lands: announces readiness and
// drains standard input.
int main(int argc, char** argv) {
    std::string workspace;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--workspace") workspace = argv[i + 1];
    if (workspace.empty()) {
        const char* data = std::getenv("XDG_DATA_HOME");
        const char* home = std::getenv("HOME");
        std::filesystem::path base = data && *data ? data : std::filesystem::path(home ? home : ".") / ".local/share";
        workspace = (base / "Corvane/AgentWorkspace").string();
    }
    std::filesystem::create_directories(workspace);
    std::cerr << "corvane-mcp 1.0.0 ready (workspace: " << workspace << ")" << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    return 0;
}
