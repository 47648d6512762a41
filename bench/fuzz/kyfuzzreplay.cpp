// Replays a fuzz target's kept inputs in an ordinary build (any compiler, no
// libFuzzer): every regular file below the folders named on the command line
// goes through the target's entry once, in name order. An entry that crashes,
// traps or trips a sanitizer ends the program, so CTest reports the input.
// Exit status 1 when a folder holds no input at all: a misnamed folder must
// not pass as "nothing failed". The entry gets a temporary folder of its own
// (TMPDIR), which must be empty once the process has ended (but for Qt's
// runtime folder): exit status 1, naming what was left, otherwise.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
// Optional in a target; a weak reference is null where the target has none.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) __attribute__((weak));

namespace {

std::vector<std::filesystem::path> inputsBelow(const std::filesystem::path& root)
{
    std::vector<std::filesystem::path> found;
    std::error_code error;
    if (std::filesystem::is_regular_file(root, error)) {
        found.push_back(root);
        return found;
    }
    for (std::filesystem::recursive_directory_iterator it(root, error), end; !error && it != end;
         it.increment(error)) {
        if (it->is_regular_file(error))
            found.push_back(it->path());
    }
    std::sort(found.begin(), found.end());
    return found;
}

std::filesystem::path* temporaryFolder = nullptr;

// Runs after every handler the entry registered for the end of the process.
void checkTemporaryFolder()
{
    std::error_code error;
    std::vector<std::string> left;
    for (std::filesystem::directory_iterator it(*temporaryFolder, error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.rfind("runtime-", 0) != 0) // QStandardPaths' runtime folder without XDG_RUNTIME_DIR
            left.push_back(name);
    }
    std::filesystem::remove_all(*temporaryFolder, error);
    if (left.empty())
        return;
    for (const std::string& name : left)
        std::fprintf(stderr, "left behind in the temporary folder: %s\n", name.c_str());
    std::fflush(stderr);
    _exit(1);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <input folder or file>...\n", argv[0]);
        return 2;
    }
    std::vector<std::filesystem::path> inputs;
    for (int i = 1; i < argc; ++i) {
        const std::vector<std::filesystem::path> below = inputsBelow(argv[i]);
        if (below.empty()) {
            std::fprintf(stderr, "no inputs in %s\n", argv[i]);
            return 1;
        }
        inputs.insert(inputs.end(), below.begin(), below.end());
    }
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kyfuzz-replay-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        std::perror("temporary folder");
        return 1;
    }
    temporaryFolder = new std::filesystem::path(pattern);
    setenv("TMPDIR", pattern.c_str(), 1);
    std::atexit(checkTemporaryFolder);
    // The target sees only the program name, as libFuzzer passes its own
    // arguments through.
    int targetArgc = 1;
    char** targetArgv = argv;
    if (LLVMFuzzerInitialize)
        LLVMFuzzerInitialize(&targetArgc, &targetArgv);
    std::size_t replayed = 0;
    for (const std::filesystem::path& path : inputs) {
        std::ifstream file(path, std::ios::binary);
        if (!file) {
            std::fprintf(stderr, "cannot read %s\n", path.c_str());
            return 1;
        }
        const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        // A heap copy of exactly the input's size (new[0] for an empty one),
        // as libFuzzer hands it over, so a read past its end is the same
        // finding here under AddressSanitizer.
        const std::unique_ptr<uint8_t[]> data(new uint8_t[bytes.size()]);
        std::copy(bytes.begin(), bytes.end(), data.get());
        std::fprintf(stderr, "%s (%zu bytes)\n", path.c_str(), bytes.size());
        LLVMFuzzerTestOneInput(data.get(), bytes.size());
        ++replayed;
    }
    std::fprintf(stderr, "%zu inputs replayed\n", replayed);
    return 0;
}
