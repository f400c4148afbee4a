#include "cleanup/NoiseRemoval.h"

#include "base/TaskPool.h"
#include "base/Threads.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <new>
#include <vector>

namespace {

struct TRun
{
    int First;
    int Last;  // inclusive
    int Index; // number of the run in scan order
};

// Calls f(first, last) for each run of set bits (of the inverted line when
// `white`) within the width, left to right.
template <class F>
void ForEachRun(const std::uint64_t *line, int words, int width, bool white, F &&f)
{
    const std::uint64_t flip = white ? ~std::uint64_t(0) : 0;
    const int tail = width & 63;
    const std::uint64_t lastMask = tail ? (std::uint64_t(1) << tail) - 1 : ~std::uint64_t(0);
    int start = -1;
    for (int i = 0; i < words; ++i) {
        std::uint64_t w = line[i] ^ flip;
        if (i == words - 1)
            w &= lastMask;
        int bit = 0;
        while (bit < 64) {
            if (start < 0) {
                const std::uint64_t rest = w >> bit;
                if (!rest)
                    break;
                bit += std::countr_zero(rest);
                start = 64 * i + bit;
            }
            const std::uint64_t rest = ~(w >> bit) & (bit ? ~std::uint64_t(0) >> bit : ~std::uint64_t(0));
            if (!rest) {
                bit = 64;  // the run goes on into the next word
                break;
            }
            bit += std::countr_zero(rest);
            f(start, 64 * i + bit - 1);
            start = -1;
        }
    }
    if (start >= 0)
        f(start, width - 1);
}

// Runs joined into components, the root of each the component's first run
// in scan order (so a run's parent comes before it). Sizes are counted only
// up to `cap` (the largest size asked about plus one), so that they fit in 32
// bits whatever the picture's size: a component is small or not the same
// either way, and the capped sums come out the same in any order.
class TComponents
{
public:
    TComponents(std::size_t runs, std::int64_t cap)
        : Cap(static_cast<std::uint32_t>(std::min<std::int64_t>(cap, UINT32_MAX))), Parent(runs), Size(runs),
          Edge(runs)
    {
    }
    void Start(std::size_t i, bool edge, int pixels)
    {
        Parent[i] = static_cast<std::uint32_t>(i);
        Size[i] = std::min<std::uint32_t>(static_cast<std::uint32_t>(pixels), Cap);
        Edge[i] = edge;
    }
    std::uint32_t Find(std::uint32_t i)
    {
        while (Parent[i] != i) {
            const std::uint32_t up = Parent[Parent[i]];
            Parent[i] = up;
            i = up;
        }
        return i;
    }
    void Unite(std::uint32_t a, std::uint32_t b)
    {
        a = Find(a);
        b = Find(b);
        if (a == b)
            return;
        if (b < a)
            std::swap(a, b);
        Parent[b] = a;
        Size[a] = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t(Size[a]) + Size[b], Cap));
        Edge[a] = Edge[a] || Edge[b];
    }
    // Every run's parent made its root, in scan order (each parent's first).
    void Flatten()
    {
        for (std::size_t i = 0; i < Parent.size(); ++i)
            Parent[i] = Parent[Parent[i]];
    }
    // After Flatten.
    bool Small(std::size_t i, std::int64_t maxPixels) const
    {
        const std::uint32_t root = Parent[i];
        return Size[root] <= maxPixels && !Edge[root];
    }

private:
    std::uint32_t Cap;
    std::vector<std::uint32_t> Parent;
    std::vector<std::uint32_t> Size;
    std::vector<char> Edge;
};

// Flips every component of the given colour (black 8-connected, white
// 4-connected) with at most maxPixels pixels; white components that reach the
// picture's edge are kept. In bands of lines on the threads: each band joins
// its own runs, the bands' borders are joined after, and the runs flip band
// by band (the same flips for every thread count).
void FlipSmallComponents(TBlackMask &mask, int maxPixels, bool white, int threads)
{
    const int width = mask.Width(), height = mask.Height(), words = mask.Words();
    // Runs overlap on neighbouring lines when they share a column (4-connected)
    // or touch diagonally too (8-connected).
    const int reach = white ? 0 : 1;
    const int workers = ThreadsPerPicture(threads);
    const int bands = std::max(1, std::min(4 * workers, height / 256));
    const auto eachBand = [&](auto &&work) {
        RunTasks(workers, static_cast<std::size_t>(bands), [&](std::size_t b, int) {
            work(BandStart(height, bands, static_cast<int>(b)), BandStart(height, bands, static_cast<int>(b) + 1));
        });
    };
    // The runs are counted first, line by line, so that the components take
    // what they need and no more (an A0 sheet holds millions of runs).
    std::vector<std::uint32_t> lineStart(static_cast<std::size_t>(height) + 1, 0);
    eachBand([&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            std::uint32_t n = 0;
            ForEachRun(mask.Line(y), words, width, white, [&](int, int) { ++n; });
            lineStart[static_cast<std::size_t>(y) + 1] = n;
        }
    });
    std::uint64_t total = 0;
    for (std::size_t y = 1; y < lineStart.size(); ++y) {
        total += lineStart[y];
        if (total >= UINT32_MAX)
            throw std::bad_alloc();
        lineStart[y] = static_cast<std::uint32_t>(total);
    }
    TComponents components(static_cast<std::size_t>(total), std::int64_t(maxPixels) + 1);
    // Joins the runs of a line to those of the line above they touch.
    const auto joinLines = [&](const std::vector<TRun> &above, const std::vector<TRun> &below) {
        std::size_t k = 0;
        for (const TRun &r : below) {
            while (k < above.size() && above[k].Last + reach < r.First)
                ++k;
            for (std::size_t j = k; j < above.size() && above[j].First <= r.Last + reach; ++j)
                components.Unite(static_cast<std::uint32_t>(r.Index), static_cast<std::uint32_t>(above[j].Index));
        }
    };
    const auto runsOf = [&](int y, std::vector<TRun> &runs) {
        runs.clear();
        int index = static_cast<int>(lineStart[static_cast<std::size_t>(y)]);
        ForEachRun(mask.Line(y), words, width, white,
                   [&](int first, int last) { runs.push_back(TRun{first, last, index++}); });
    };
    eachBand([&](int y0, int y1) {
        std::vector<TRun> previous, current;
        for (int y = y0; y < y1; ++y) {
            runsOf(y, current);
            for (const TRun &r : current) {
                const bool edge = white && (y == 0 || y == height - 1 || r.First == 0 || r.Last == width - 1);
                components.Start(static_cast<std::size_t>(r.Index), edge, r.Last - r.First + 1);
            }
            if (y > y0)
                joinLines(previous, current);
            std::swap(previous, current);
        }
    });
    {
        std::vector<TRun> above, below;
        for (int b = 1; b < bands; ++b) {
            const int y = BandStart(height, bands, b);
            if (y <= 0 || y >= height)
                continue;
            runsOf(y - 1, above);
            runsOf(y, below);
            joinLines(above, below);
        }
    }
    components.Flatten();
    eachBand([&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            std::uint64_t *line = mask.Line(y);
            std::size_t index = lineStart[static_cast<std::size_t>(y)];
            ForEachRun(line, words, width, white, [&](int first, int last) {
                if (!components.Small(index++, maxPixels))
                    return;
                for (int x = first; x <= last; ++x)
                    line[x >> 6] ^= std::uint64_t(1) << (x & 63);
            });
        }
    });
}

} // namespace

TBlackMask Despeckle(TBlackMask mask, int maxPixels, int threads)
{
    if (maxPixels <= 0)
        return mask;
    FlipSmallComponents(mask, maxPixels, false, threads);
    FlipSmallComponents(mask, maxPixels, true, threads);
    return mask;
}
