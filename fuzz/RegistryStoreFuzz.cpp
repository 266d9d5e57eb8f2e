// Any bytes as a registry store file: parsing never fails loudly, what was
// read writes out as a file that parses cleanly, and that file reads back to
// the same tree (a second write is identical).
#include "platform/registry/RegistryHive.h"
#include "platform/registry/RegistryText.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {
void Check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    plat::RegistryHive first;
    (void)plat::ParseHive(text, first); // any input: whatever it kept must round-trip
    const std::string written = plat::SerializeHive(first);

    plat::RegistryHive second;
    Check(plat::ParseHive(written, second), "a written store parses without damage");
    Check(plat::SerializeHive(second) == written, "a written store reads back to the same tree");
    return 0;
}
