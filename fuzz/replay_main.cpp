/* replay_main.cpp - runs a fuzz target without the fuzzer: every file named
 * on the command line, and every file in every folder named, is fed once to
 * LLVMFuzzerTestOneInput. The corpus and the crash reproducers replay this
 * way as an ordinary test, under the sanitizer build too. */
#include <dirent.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

/* The whole file, or false when it cannot be read. */
static bool read_file(const std::string &path, std::vector<uint8_t> *out) {
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return false;
    uint8_t buf[65536];
    size_t n;
    out->clear();
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        out->insert(out->end(), buf, buf + n);
    const bool ok = !ferror(f);
    fclose(f);
    return ok;
}

/* The regular files of a folder, sorted so that runs are repeatable. */
static std::vector<std::string> files_in(const std::string &dir) {
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d)) {
            const std::string p = dir + "/" + e->d_name;
            struct stat st;
            if (e->d_name[0] != '.' && stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode))
                names.push_back(p);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

int main(int argc, char **argv) {
    LLVMFuzzerInitialize(&argc, &argv);
    long fed = 0;
    for (int i = 1; i < argc; i++) {
        struct stat st;
        if (stat(argv[i], &st) != 0) {
            fprintf(stderr, "replay: %s: no such file or folder\n", argv[i]);
            return 2;
        }
        const std::vector<std::string> files =
            S_ISDIR(st.st_mode) ? files_in(argv[i]) : std::vector<std::string>{argv[i]};
        for (const std::string &f : files) {
            std::vector<uint8_t> data;
            if (!read_file(f, &data)) {
                fprintf(stderr, "replay: cannot read %s\n", f.c_str());
                return 2;
            }
            /* An exact-size copy, so that a read one past the end is caught. */
            std::unique_ptr<uint8_t[]> exact(new uint8_t[data.size() + !data.size()]);
            if (!data.empty()) memcpy(exact.get(), data.data(), data.size());
            LLVMFuzzerTestOneInput(exact.get(), data.size());
            fed++;
        }
    }
    printf("replay: %ld inputs\n", fed);
    return 0;
}
