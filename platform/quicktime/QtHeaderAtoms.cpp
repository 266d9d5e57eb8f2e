// The movie header as the muxer wrote it, completed with what it cannot
// write: user data texts of its own, on the tracks too, and a sound
// description of the writer's choosing. The header of a fragmented movie
// holds no sample offsets, so its atoms may change size.
#include "platform/quicktime/QtInternal.h"

#include <cstring>
#include <iterator>

namespace plat::qt {

namespace {

uint32_t Be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

void PutBe32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 3; i >= 0; --i)
        out.push_back(uint8_t(v >> (8 * i)));
}
void PutBe16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

struct Atom {
    uint32_t type = 0;
    std::vector<uint8_t> payload; // a leaf's bytes
    std::vector<Atom> children;
    bool container = false;
};

bool IsContainer(uint32_t type)
{
    switch (type) {
    case Fcc("moov"):
    case Fcc("trak"):
    case Fcc("mdia"):
    case Fcc("minf"):
    case Fcc("stbl"):
    case Fcc("udta"): return true;
    default: return false;
    }
}

// The atoms of [p, end); false when a size does not fit.
bool Parse(const uint8_t* p, const uint8_t* end, std::vector<Atom>& out)
{
    while (p < end) {
        // a list of user data may end in a zero word
        if (end - p == 4 && Be32(p) == 0)
            break;
        if (end - p < 8)
            return false;
        const uint32_t size = Be32(p);
        if (size < 8 || size > uint64_t(end - p))
            return false;
        Atom a;
        a.type = Be32(p + 4);
        if (IsContainer(a.type) && !(a.type == Fcc("udta") && size < 12)) {
            a.container = true;
            if (!Parse(p + 8, p + size, a.children))
                return false;
        } else {
            a.payload.assign(p + 8, p + size);
        }
        out.push_back(std::move(a));
        p += size;
    }
    return true;
}

void Write(const Atom& a, std::vector<uint8_t>& out)
{
    const size_t at = out.size();
    PutBe32(out, 0);
    PutBe32(out, a.type);
    if (a.container)
        for (const Atom& c : a.children)
            Write(c, out);
    else
        out.insert(out.end(), a.payload.begin(), a.payload.end());
    const uint32_t size = uint32_t(out.size() - at);
    for (int i = 0; i < 4; ++i)
        out[at + size_t(i)] = uint8_t(size >> (24 - 8 * i));
}

Atom* Child(Atom& parent, uint32_t type)
{
    for (Atom& c : parent.children)
        if (c.type == type)
            return &c;
    return nullptr;
}

// A text item: 16-bit length, 16-bit language code, the text.
Atom TextItem(uint32_t type, const std::string& text)
{
    Atom a;
    a.type = type;
    PutBe16(a.payload, uint32_t(text.size()));
    PutBe16(a.payload, 0);
    a.payload.insert(a.payload.end(), text.begin(), text.end());
    return a;
}

// The user data of `parent`, made when missing.
void AddTexts(Atom& parent, const UserTexts& texts)
{
    if (texts.empty())
        return;
    Atom* udta = Child(parent, Fcc("udta"));
    if (!udta) {
        Atom fresh;
        fresh.type = Fcc("udta");
        fresh.container = true;
        parent.children.push_back(std::move(fresh));
        udta = &parent.children.back();
    }
    // Ahead of the muxer's own items: a reader that takes "©inf" for a
    // comment then still ends with the "©cmt" text.
    std::vector<Atom> items;
    for (const auto& [type, text] : texts) {
        bool present = false;
        for (const Atom& c : udta->children)
            present = present || c.type == type;
        if (!present)
            items.push_back(TextItem(type, text));
    }
    udta->children.insert(udta->children.begin(), std::make_move_iterator(items.begin()),
                          std::make_move_iterator(items.end()));
}

uint32_t HandlerOf(Atom& trak)
{
    Atom* mdia = Child(trak, Fcc("mdia"));
    Atom* hdlr = mdia ? Child(*mdia, Fcc("hdlr")) : nullptr;
    // version and flags, component type, then the subtype
    return hdlr && hdlr->payload.size() >= 12 ? Be32(hdlr->payload.data() + 8) : 0;
}

} // namespace

std::vector<uint8_t> SoundDescriptionEntry(const SoundDescription& d)
{
    std::vector<uint8_t> e;
    PutBe32(e, 0);
    PutBe32(e, d.dataFormat);
    e.insert(e.end(), 6, 0);
    PutBe16(e, 1); // the one data reference: this file
    PutBe16(e, d.version);
    PutBe16(e, 0);
    PutBe32(e, 0);
    PutBe16(e, d.channels);
    PutBe16(e, d.sampleSize);
    PutBe16(e, uint16_t(d.compressionId));
    PutBe16(e, 0);
    PutBe32(e, d.sampleRate);
    if (d.version >= 1) {
        PutBe32(e, d.samplesPerPacket);
        PutBe32(e, d.bytesPerPacket);
        PutBe32(e, d.bytesPerFrame);
        PutBe32(e, d.bytesPerSample);
    }
    if (!d.waveExtension.empty()) {
        PutBe32(e, uint32_t(8 + d.waveExtension.size()));
        PutBe32(e, Fcc("wave"));
        e.insert(e.end(), d.waveExtension.begin(), d.waveExtension.end());
    }
    const uint32_t size = uint32_t(e.size());
    for (int i = 0; i < 4; ++i)
        e[size_t(i)] = uint8_t(size >> (24 - 8 * i));
    return e;
}

bool CompleteMovieHeader(std::vector<uint8_t>& header, const HeaderAdditions& add)
{
    std::vector<Atom> top;
    if (!Parse(header.data(), header.data() + header.size(), top))
        return false;
    bool found = false;
    for (Atom& a : top) {
        if (a.type != Fcc("moov"))
            continue;
        found = true;
        AddTexts(a, add.movieTexts);
        size_t index = 0;
        for (Atom& trak : a.children) {
            if (trak.type != Fcc("trak"))
                continue;
            if (index < add.trackTexts.size())
                AddTexts(trak, add.trackTexts[index]);
            ++index;
            if (add.soundEntry.empty() || HandlerOf(trak) != Fcc("soun"))
                continue;
            Atom* mdia = Child(trak, Fcc("mdia"));
            Atom* minf = mdia ? Child(*mdia, Fcc("minf")) : nullptr;
            Atom* stbl = minf ? Child(*minf, Fcc("stbl")) : nullptr;
            Atom* stsd = stbl ? Child(*stbl, Fcc("stsd")) : nullptr;
            if (!stsd || stsd->payload.size() < 8)
                return false;
            // version and flags, one entry: the writer's own
            stsd->payload.resize(4);
            PutBe32(stsd->payload, 1);
            stsd->payload.insert(stsd->payload.end(), add.soundEntry.begin(), add.soundEntry.end());
        }
    }
    if (!found)
        return false;
    std::vector<uint8_t> out;
    out.reserve(header.size() + 1024);
    for (const Atom& a : top)
        Write(a, out);
    header = std::move(out);
    return true;
}

} // namespace plat::qt
