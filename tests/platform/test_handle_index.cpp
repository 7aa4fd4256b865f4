// The lock-free handle index of the context map, against a map that plays the record, as
// the context code keeps them: every recorded key is found with its pair (or the index says
// keys overflowed), nothing else is found, and readers running beside the writers never see
// a pair that was not stored together.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "crt/platform/crt_handle_index.h"

namespace {

using Value = CrtHandleIndex::Value;

// A handle-like key (a heap address) and the pair stored for it in round `round`.
const void* Key(uint64_t n)
{
    return reinterpret_cast<const void*>(0x7f0000000000ull + n * 48);
}
Value PairOf(const void* key, int round)
{
    Value value;
    value.m_kind = round % 3;
    value.m_value =
        reinterpret_cast<void*>(reinterpret_cast<uint64_t>(key) ^ (0x5A5Aull + static_cast<uint64_t>(round)));
    return value;
}
bool Matches(const void* key, const Value& value)
{
    const uint64_t round = (reinterpret_cast<uint64_t>(value.m_value) ^ reinterpret_cast<uint64_t>(key)) - 0x5A5Aull;
    return round < 1000000 && value.m_kind == static_cast<int32_t>(round % 3);
}

// The index beside its record, written as the context code writes them.
class Mirror {
public:
    void Set(const void* key, const Value& value)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        auto it = m_record.find(key);
        if (it != m_record.end()) {
            it->second = value;
            m_index.Update(key, value);
        } else {
            m_record.emplace(key, value);
            m_index.Insert(key, value);
        }
        m_index.SetOverflow(m_record.size() - m_index.Count());
    }
    void Erase(const void* key)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_record.erase(key) == 0) return;
        m_index.Erase(key);
        m_index.SetOverflow(m_record.size() - m_index.Count());
    }
    // The pair as a reader gets it: the index, then the record while keys overflowed.
    bool Find(const void* key, Value* out)
    {
        if (m_index.Find(key, out)) return true;
        if (!m_index.MayHaveOverflow()) return false;
        std::lock_guard<std::mutex> guard(m_lock);
        auto it = m_record.find(key);
        if (it == m_record.end()) return false;
        *out = it->second;
        return true;
    }
    const std::map<const void*, Value>& Record() const { return m_record; }
    const CrtHandleIndex& Index() const { return m_index; }

private:
    std::mutex m_lock;
    std::map<const void*, Value> m_record;
    CrtHandleIndex m_index;
};

TEST(HandleIndex, FollowsItsRecordThroughGrowthAndErasure)
{
    Mirror mirror;
    std::mt19937 random(7);
    std::vector<uint64_t> keys(30000);
    for (size_t i = 0; i < keys.size(); ++i) keys[i] = i;
    std::shuffle(keys.begin(), keys.end(), random);
    auto check = [&](int round) {
        for (const auto& item : mirror.Record()) {
            Value found;
            ASSERT_TRUE(mirror.Index().Find(item.first, &found) || mirror.Index().MayHaveOverflow()) << round;
            ASSERT_TRUE(mirror.Find(item.first, &found)) << round;
            EXPECT_EQ(found.m_kind, item.second.m_kind);
            EXPECT_EQ(found.m_value, item.second.m_value);
        }
        EXPECT_EQ(mirror.Index().Count() <= mirror.Record().size(), true);
    };
    // Grow to 20000 keys, change every third pair, erase every other key, refill the holes.
    for (size_t i = 0; i < 20000; ++i) mirror.Set(Key(keys[i]), PairOf(Key(keys[i]), 1));
    check(1);
    for (size_t i = 0; i < 20000; i += 3) mirror.Set(Key(keys[i]), PairOf(Key(keys[i]), 2));
    check(2);
    for (size_t i = 0; i < 20000; i += 2) mirror.Erase(Key(keys[i]));
    check(3);
    for (size_t i = 0; i < 20000; i += 2) {
        Value found;
        EXPECT_FALSE(mirror.Find(Key(keys[i]), &found)) << i;
    }
    for (size_t i = 20000; i < keys.size(); ++i) mirror.Set(Key(keys[i]), PairOf(Key(keys[i]), 4));
    check(4);
    Value found;
    EXPECT_FALSE(mirror.Find(nullptr, &found));
    EXPECT_FALSE(mirror.Find(Key(keys[0]), &found));
}

TEST(HandleIndex, ReadersSeeStoredPairsWhileWritersChangeTheIndex)
{
    Mirror mirror;
    constexpr uint64_t kStable = 64;  // never erased: must always be found
    for (uint64_t n = 0; n < kStable; ++n) mirror.Set(Key(n), PairOf(Key(n), 0));
    std::atomic<bool> done{false};
    std::atomic<int> failures{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 4; ++r) {
        readers.emplace_back([&, r] {
            std::mt19937 random(static_cast<unsigned>(r));
            while (!done.load()) {
                for (uint64_t n = 0; n < kStable; ++n) {
                    Value found;
                    if (!mirror.Find(Key(n), &found) || !Matches(Key(n), found)) ++failures;
                }
                // Keys the writer is changing: absent, or a pair stored together for them.
                for (int i = 0; i < 64; ++i) {
                    const void* key = Key(kStable + random() % 40000);
                    Value found;
                    if (mirror.Find(key, &found) && !Matches(key, found)) ++failures;
                }
            }
        });
    }
    std::mt19937 random(11);
    for (int round = 1; round <= 6; ++round) {
        for (uint64_t n = kStable; n < kStable + 20000; ++n) mirror.Set(Key(n), PairOf(Key(n), round));
        for (uint64_t n = kStable; n < kStable + 20000; ++n) {
            if (random() % 2 == 0) mirror.Erase(Key(n));
        }
    }
    done.store(true);
    for (std::thread& reader : readers) reader.join();
    EXPECT_EQ(failures.load(), 0);
}

}  // namespace
