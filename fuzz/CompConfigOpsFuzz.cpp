// Bytes as a script of store, recall, save and load calls, checked against a
// plain model of the store after every call. A state the load would not take
// is refused whole, so a reload always sees every entry.
#include "core/CompConfig.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Scratch directory shared by all scripts of the process; each script starts by deleting the store
// file in it.
std::string g_dir;

// The model keeps no separate size: the length of the data is what the store's Size is compared
// with.
struct ModelEntry {
    uint32_t fourCC;
    std::vector<uint8_t> data;
};

// Just six codes, so that a script often hits the same entry again; two of them are uncompressed
// and must never be stored.
const uint32_t kCodes[] = {0x64697678 /* xvid */, 0x78766964 /* divx */, 0x3334706d /* mp43 */,
                           0x20424944 /* DIB  */, 0x20626964 /* dib  */, 0x47504a4d /* MJPG */};

bool Uncompressed(uint32_t c)
{
    return c == 0x20424944 || c == 0x20626964;
}

void Check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "mismatch: %s\n", what);
        std::abort();
    }
}

// The expected effect of a store call. A null buffer or size 0 removes the entry, the same size
// overwrites it where it stands, and another size removes it and appends the new state at the end.
// With A and B stored, a longer A gives the order B, A.
void ModelStore(std::vector<ModelEntry>& m, uint32_t c, uint32_t size, const uint8_t* buf)
{
    if (Uncompressed(c))
        return;
    // Only a call with a buffer can be too large; a null buffer with the same size goes on and
    // removes the entry.
    if (buf && size > TCompConfig::kMaxLoadedEntryBytes)
        return; // refused: nothing changes
    auto it = m.begin();
    while (it != m.end() && it->fourCC != c)
        ++it;
    if (it != m.end() && (it->data.size() != size || !buf)) {
        m.erase(it);
        it = m.end();
    }
    if (size == 0 || !buf)
        return;
    if (it == m.end()) {
        m.push_back({c, {}});
        // push_back may move the elements, so the iterator is taken anew.
        it = m.end() - 1;
    }
    it->data.assign(buf, buf + size);
}

// Position is compared too, so the store has to keep entries in the same order as the model.
void Compare(const TCompConfig& s, const std::vector<ModelEntry>& m, bool onlyLoadable)
{
    std::vector<const ModelEntry*> want;
    for (const auto& e : m)
        if (!onlyLoadable || e.data.size() <= TCompConfig::kMaxLoadedEntryBytes)
            want.push_back(&e);
    Check(s.Entries().size() == want.size(), "entry count");
    for (size_t i = 0; i < want.size(); ++i) {
        Check(s.Entries()[i].FourCC == want[i]->fourCC, "entry order");
        Check(s.Entries()[i].Data == want[i]->data, "entry data");
        Check(s.Entries()[i].Size == want[i]->data.size(), "entry size");
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    std::string base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : (getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp");
    std::string tmpl = base + "/compconfig-ops-fuzz-XXXXXX";
    if (!mkdtemp(tmpl.data()))
        std::abort();
    g_dir = tmpl;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Without this, a file left by the previous script could be loaded by one that has stored
    // nothing yet.
    unlink((g_dir + "/CompConfig.dat").c_str());
    TCompConfig store(g_dir);
    std::vector<ModelEntry> model;
    // Four bytes make one call: operation, code, length and fill byte. At most 64 calls run, and
    // one to three bytes left over are ignored.
    for (size_t i = 0; i + 4 <= size && i < 4 * 64; i += 4) {
        const uint8_t op = data[i] % 4;
        const uint32_t code = kCodes[data[i + 1] % 6];
        // 255 gives 10001 bytes, any other byte 0 to 23: 30 gives 6.
        const uint32_t len = data[i + 2] == 255 ? 10001u : data[i + 2] % 24; // past the load limit now and then
        const bool noBuffer = data[i + 3] == 0;
        std::vector<uint8_t> buf(len, data[i + 3]);
        // data() of an empty vector may be null as well; that changes nothing for the model, where
        // size 0 and a null buffer both remove the entry.
        uint8_t* p = noBuffer ? nullptr : buf.data();
        switch (op) {
        case 0:
            // Too large must be reported in exactly this case: uncompressed codes and null buffers
            // never give that answer, whatever the length.
            Check((store.StoreState(code, len, p) == TCompConfig::StoreResult::TooLarge) ==
                      (!Uncompressed(code) && p && len > TCompConfig::kMaxLoadedEntryBytes),
                  "store result");
            ModelStore(model, code, len, p);
            break;
        case 1: {
            const ModelEntry* hit = nullptr;
            for (const auto& e : model)
                if (e.fourCC == code)
                    hit = &e;
            (void)store.RecallState(code, len, p);
            // A recall that finds a state of the same size fills the buffer. In the other cases it
            // is expected to act like a store of the buffer passed in, so the model takes the same
            // step.
            if (!Uncompressed(code) && hit && hit->data.size() == len && p)
                Check(std::memcmp(p, hit->data.data(), len) == 0, "recalled state");
            else
                ModelStore(model, code, len, p);
            break;
        }
        case 2:
            Check(store.SaveToFile(), "save failed");
            break;
        case 3: {
            // Every change rewrote the file: a fresh load sees every entry it may take.
            TCompConfig reread(g_dir);
            // A load may fail only while the model is empty.
            if (reread.LoadFromFile())
                Compare(reread, model, false);
            else
                Check(model.empty(), "no file although entries were stored");
            break;
        }
        }
        // Comparing after each call, saves and reloads included, stops at the very call that went
        // wrong.
        Compare(store, model, false);
    }
    return 0;
}
