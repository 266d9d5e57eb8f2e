// Window handles: the table of slots behind them.
#include "platform/messages/Messages.h"
#include "platform/messages/WindowTable.h"

#include <algorithm>
#include <cctype>

namespace plat {

using detail::PostedMessage;
using detail::SentRecord;
using detail::Slot;
using detail::WindowTable;
using detail::WindowTimer;

namespace {

// Index in the low 16 bits, generation (never 0) in the high 16 bits.
constexpr uint32_t kMaxSlots = 0x10000;
// Freed slots are reused only once this many wait, so that a stale handle
// meets its old slot again as late as possible.
constexpr size_t kReuseAfterFree = 1024;

// Sizes are compared first so that std::equal does not read past b. The cast matters because
// tolower is undefined for negative char values other than EOF.
bool EqualsNoCase(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

} // namespace

namespace detail {

WindowTable& Table()
{
    static auto* table = new WindowTable;
    return *table;
}

// The caller holds t.mutex and uses the result only under it. Handle 0x00030005 means slot 5,
// generation 3; once slot 5 has been reused as generation 4, the old handle yields null.
Slot* Lookup(WindowTable& t, HWND hwnd)
{
    if (hwnd == 0)
        return nullptr;
    const uint32_t index = hwnd & 0xFFFF;
    const uint16_t generation = static_cast<uint16_t>(hwnd >> 16);
    if (index >= t.slots.size())
        return nullptr;
    Slot& s = t.slots[index];
    if (!s.alive || s.generation != generation)
        return nullptr;
    return &s;
}

// Returns a shared reference, so the procedure stays alive through a call even if its window is
// destroyed meanwhile.
std::shared_ptr<const WindowProc> ProcFor(HWND hwnd)
{
    auto& t = Table();
    std::lock_guard lock(t.mutex);
    Slot* s = Lookup(t, hwnd);
    return s ? s->proc : nullptr;
}

// The caller holds t.mutex. The procedure moves to `procs`, which the caller lets die after
// unlocking, because destroying what it captured could call back into the table. The generation
// stays, so the next use of the slot counts on from it.
void ReleaseSlot(WindowTable& t, HWND hwnd, Slot& s, std::vector<std::shared_ptr<const WindowProc>>& procs)
{
    s.alive = false;
    s.destroying = false;
    s.className.clear();
    procs.push_back(std::move(s.proc));
    s.proc.reset();
    s.owner.reset();
    t.freeSlots.push_back(hwnd & 0xFFFF);
}

} // namespace detail

using detail::CurrentQueue;
using detail::Lookup;
using detail::Table;

HWND CreateWindowHandle(const std::string& className, WindowProc proc)
{
    if (!proc)
        return 0;
    auto owner = CurrentQueue();
    auto shared = std::make_shared<const WindowProc>(std::move(proc));
    auto& t = Table();
    std::lock_guard lock(t.mutex);
    uint32_t index = 0;
    // The oldest freed slot is taken once 1024 wait, or earlier if the table has reached 65536
    // slots. With 1023 free and room left, the table grows instead.
    if (t.freeSlots.size() >= kReuseAfterFree || (!t.freeSlots.empty() && t.slots.size() >= kMaxSlots)) {
        index = t.freeSlots.front();
        t.freeSlots.pop_front();
    } else if (t.slots.size() < kMaxSlots) {
        index = static_cast<uint32_t>(t.slots.size());
        t.slots.emplace_back();
    } else {
        return 0;
    }
    Slot& s = t.slots[index];
    // 65535 + 1 wraps to 0 and becomes 1: slot 0 with generation 0 would give handle 0, which
    // means no window.
    s.generation = static_cast<uint16_t>(s.generation + 1);
    if (s.generation == 0)
        s.generation = 1;
    s.alive = true;
    s.destroying = false;
    // Reused slots break index order, so this number is what FindWindowsByClass sorts by.
    s.createdSeq = t.nextSeq++;
    s.className = className;
    s.proc = std::move(shared);
    s.owner = std::move(owner);
    return (HWND(s.generation) << 16) | index;
}

// Works in two steps with the lock dropped in between: on the owner thread the procedure gets
// WM_DESTROY, then the slot is released and its queue cleaned. While that handler runs the window
// still exists, but `destroying` makes a nested destroy return false.
bool DestroyWindowHandle(HWND hwnd)
{
    auto& t = Table();
    std::shared_ptr<const WindowProc> destroyProc;
    {
        std::lock_guard lock(t.mutex);
        Slot* s = Lookup(t, hwnd);
        if (!s || s->destroying)
            return false;
        // ExistingQueue is enough, since a thread without a queue owns no window and needs none
        // created here.
        if (const auto& mine = detail::ExistingQueue(); mine && s->owner == mine) {
            s->destroying = true;
            destroyProc = s->proc;
        }
    }
    if (destroyProc)
        (*destroyProc)(hwnd, WM_DESTROY, 0, 0);

    std::vector<std::shared_ptr<const WindowProc>> procs;
    std::deque<std::shared_ptr<SentRecord>> failed;
    {
        std::lock_guard lock(t.mutex);
        // Looked up again because two threads that do not own the window can both pass the first
        // check; the later one finds it gone and leaves.
        Slot* s = Lookup(t, hwnd);
        if (!s)
            return true;
        // Copied before ReleaseSlot clears s->owner.
        auto q = s->owner;
        ReleaseSlot(t, hwnd, *s, procs);
        std::lock_guard queueLock(q->mutex);
        std::erase_if(q->posted, [&](const PostedMessage& m) { return m.hwnd == hwnd; });
        std::erase_if(q->timers, [&](const WindowTimer& w) { return w.hwnd == hwnd; });
        for (auto it = q->sent.begin(); it != q->sent.end();) {
            if ((*it)->hwnd == hwnd) {
                failed.push_back(std::move(*it));
                it = q->sent.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Done after both locks are released, as Complete locks the sender's queue.
    for (auto& rec : failed)
        detail::Complete(rec, 0);
    return true;
}

bool IsWindow(HWND hwnd)
{
    auto& t = Table();
    std::lock_guard lock(t.mutex);
    return Lookup(t, hwnd) != nullptr;
}

std::string GetWindowClassName(HWND hwnd)
{
    auto& t = Table();
    std::lock_guard lock(t.mutex);
    Slot* s = Lookup(t, hwnd);
    return s ? s->className : std::string();
}

std::vector<HWND> FindWindowsByClass(const std::string& className)
{
    auto& t = Table();
    std::lock_guard lock(t.mutex);
    std::vector<std::pair<uint64_t, HWND>> found;
    for (uint32_t i = 0; i < t.slots.size(); ++i) {
        const Slot& s = t.slots[i];
        if (s.alive && EqualsNoCase(s.className, className))
            found.emplace_back(s.createdSeq, (HWND(s.generation) << 16) | i);
    }
    std::sort(found.begin(), found.end());
    std::vector<HWND> result;
    result.reserve(found.size());
    for (auto& f : found)
        result.push_back(f.second);
    return result;
}

std::thread::id GetWindowThreadId(HWND hwnd)
{
    auto& t = Table();
    std::lock_guard lock(t.mutex);
    Slot* s = Lookup(t, hwnd);
    // A live slot keeps its owner until ReleaseSlot, so the pointer is set here.
    return s ? s->owner->thread : std::thread::id();
}

} // namespace plat
