// The file-system floor of the toss benchmark: what one created, written and closed file per
// message costs in the bases' directories, with no reading, parsing or checking at all. No
// tosser that writes a file per message can be faster than this.
//
//   fs_floor <plan>      (a line per message: "<directory> <bytes>", as the bench writes it)
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <unordered_map>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fs_floor <plan>\n");
        return 1;
    }
    struct Entry {
        std::string dir;
        std::size_t bytes;
    };
    std::vector<Entry> plan;
    std::ifstream in(argv[1]);
    Entry e;
    while (in >> e.dir >> e.bytes) plan.push_back(e);

    std::vector<char> data;
    std::unordered_map<std::string, unsigned> next_number;
    for (const Entry& m : plan) {
        if (data.size() < m.bytes) data.resize(m.bytes, 'x');
        unsigned n = ++next_number[m.dir];
        std::string path = m.dir + "/" + std::to_string(n) + ".msg";
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd < 0 || ::write(fd, data.data(), m.bytes) != ssize_t(m.bytes) || ::close(fd) != 0) {
            std::perror(path.c_str());
            return 1;
        }
    }
    std::printf("%zu files written\n", plan.size());
    return 0;
}
