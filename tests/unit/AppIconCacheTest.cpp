/*
 * Checks that the icon cache asks its loader once per identifier, remembers absent icons too and
 * stays silent after its destruction. A counting loader supplies predictable icons, and iconsFor()
 * asks for several at once and waits until all callbacks have come.
 */
#include "receiver/AppIconCache.h"

#include "support/Wait.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <atomic>
#include <memory>
#include <vector>

using namespace quenlark;
using namespace quenlark::test;

namespace {

struct CountingLoader {
    // Shared with the functions made from this loader, so the test reads the count the cache has
    // caused; atomic, so it also holds when loads run on other threads.
    std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);

    AppIconCache::Loader function() const
    {
        return [calls = calls](const QString &id) -> std::optional<AppIcon> {
            ++*calls;
            // Identifiers that start with "missing" have no icon; a test chooses the outcome by
            // the name.
            if (id.startsWith("missing"))
                return std::nullopt;
            return AppIcon{id, "Name of " + id, "png of " + id.toUtf8()};
        };
    }
};

// The answers in the order of `ids`, whatever order the loads finish in.
std::vector<std::optional<AppIcon>> iconsFor(AppIconCache &cache, const QStringList &ids)
{
    // Shared with the callbacks, so one that comes after the wait has given up still writes to
    // living memory.
    auto answers = std::make_shared<std::vector<std::optional<AppIcon>>>(ids.size());
    auto count = std::make_shared<qsizetype>(0);
    for (qsizetype i = 0; i < ids.size(); ++i) {
        // The index is captured by value and picks the slot, which keeps answers in the order
        // asked.
        cache.icon(ids[i], [answers, count, i](std::optional<AppIcon> icon) {
            (*answers)[size_t(i)] = std::move(icon);
            ++*count;
        });
    }
    EXPECT_TRUE(waitUntil([&] { return *count == ids.size(); }, 10s));
    return *answers;
}

} // namespace

TEST(AppIconCache, AsksTheLoaderOncePerIdentifier)
{
    struct Case {
        const char *name;
        QStringList ids;
        int calls;
    };
    const Case cases[] = {
        {"an icon is remembered", {"music", "music"}, 1},
        {"an absent icon is remembered", {"missing.app", "missing.app"}, 1},
        {"asked while loading", {"tv", "tv", "tv"}, 1},
        {"two applications", {"music", "tv", "music"}, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CountingLoader loader;
        AppIconCache cache(loader.function());
        // All but the last identifier are asked for together, the last one only after those
        // answers. With three times "tv", the second request meets a load in progress and the
        // third a finished one, for a single call in total.
        auto answers = iconsFor(cache, c.ids.first(c.ids.size() - 1));
        const auto last = iconsFor(cache, {c.ids.last()});
        // Puts the last answer back at the end, so answers and identifiers share their indexes
        // again.
        answers.insert(answers.end(), last.begin(), last.end());
        ASSERT_EQ(answers.size(), size_t(c.ids.size()));
        EXPECT_EQ(*loader.calls, c.calls);
        for (size_t i = 0; i < answers.size(); ++i) {
            const QString &id = c.ids[qsizetype(i)];
            if (id.startsWith("missing"))
                EXPECT_FALSE(answers[i]);
            else
                EXPECT_EQ(answers[i], (AppIcon{id, "Name of " + id, "png of " + id.toUtf8()}));
        }
    }
}

TEST(AppIconCache, ADestroyedCacheNeverAnswers)
{
    CountingLoader loader;
    // Outside the inner scope, as the callback refers to it and could run after the cache is gone.
    bool answered = false;
    {
        AppIconCache cache(loader.function());
        cache.icon("music", [&](std::optional<AppIcon>) { answered = true; });
    }
    // The cache waited for its conversion as it went; what it posted goes now.
    QCoreApplication::processEvents();
    EXPECT_FALSE(answered);
}
