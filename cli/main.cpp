#include <cstring>
#include <iostream>

namespace {

constexpr const char* Usage =
    "Usage: sitewend-cli COMMAND [options]\n"
    "\n"
    "Searches the text of a web site: crawls it from a start address, keeps every page in a\n"
    "local page cache and lists the pages that contain a query.\n"
    "\n"
    "Commands:\n"
    "  --help       show this text\n"
    "  --version    show the version\n"
    "\n"
    "The crawl and search commands are not part of this build yet.\n";

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "--version") == 0) {
        std::cout << "sitewend-cli 0.1.0\n";
        return 0;
    }
    if (argc >= 2 && std::strcmp(argv[1], "--help") == 0) {
        std::cout << Usage;
        return 0;
    }
    std::cerr << Usage;
    return 2;
}
