#pragma once
// Objects behind small integer handles. A handle counts up from 1 and skips
// 0 and any handle still in use, so a closed handle is not reused at once.
// Every call takes the table's own lock; any thread may call.
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace plat {

template <class T>
class HandleTable {
public:
    uint32_t Add(std::shared_ptr<T> object)
    {
        std::lock_guard lock(m_mutex);
        uint32_t h;
        do {
            h = m_next++;
        } while (h == 0 || m_objects.contains(h));
        m_objects.emplace(h, std::move(object));
        return h;
    }
    std::shared_ptr<T> Find(uint32_t h)
    {
        std::lock_guard lock(m_mutex);
        auto it = m_objects.find(h);
        return it == m_objects.end() ? nullptr : it->second;
    }
    std::shared_ptr<T> Take(uint32_t h)
    {
        std::lock_guard lock(m_mutex);
        auto it = m_objects.find(h);
        if (it == m_objects.end())
            return nullptr;
        auto object = std::move(it->second);
        m_objects.erase(it);
        return object;
    }
    std::vector<std::shared_ptr<T>> TakeAll()
    {
        std::lock_guard lock(m_mutex);
        std::vector<std::shared_ptr<T>> all;
        for (auto& [h, object] : m_objects)
            all.push_back(std::move(object));
        m_objects.clear();
        return all;
    }

private:
    std::mutex m_mutex;
    std::unordered_map<uint32_t, std::shared_ptr<T>> m_objects;
    uint32_t m_next = 1;
};

} // namespace plat
