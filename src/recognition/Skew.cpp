#include "recognition/Skew.h"

#include <leptonica/allheaders.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>

namespace {

std::uint32_t Reversed(std::uint32_t v)
{
    static const std::array<std::uint8_t, 256> table = [] {
        std::array<std::uint8_t, 256> t{};
        for (unsigned b = 0; b < 256; ++b) {
            unsigned r = 0;
            for (int k = 0; k < 8; ++k)
                r |= ((b >> k) & 1u) << (7 - k);
            t[b] = static_cast<std::uint8_t>(r);
        }
        return t;
    }();
    return (std::uint32_t(table[v & 0xff]) << 24) | (std::uint32_t(table[(v >> 8) & 0xff]) << 16) |
           (std::uint32_t(table[(v >> 16) & 0xff]) << 8) | table[v >> 24];
}

struct TPixFree
{
    void operator()(PIX *pix) const { pixDestroy(&pix); }
};

// Lines first .. first + count - 1 of the ink as a Leptonica picture.
PIX *InkLines(const TBlackMask &ink, int first, int count)
{
    PIX *pix = pixCreate(ink.Width(), count, 1);
    if (!pix)
        return nullptr;
    // Leptonica's words hold their leftmost pixel in the highest bit.
    const int wpl = pixGetWpl(pix);
    l_uint32 *data = pixGetData(pix);
    for (int y = 0; y < count; ++y) {
        const std::uint64_t *line = ink.Line(first + y);
        l_uint32 *row = data + static_cast<std::ptrdiff_t>(y) * wpl;
        for (int i = 0; i < ink.Words(); ++i) {
            row[2 * i] = Reversed(static_cast<std::uint32_t>(line[i]));
            if (2 * i + 1 < wpl)
                row[2 * i + 1] = Reversed(static_cast<std::uint32_t>(line[i] >> 32));
        }
    }
    return pix;
}

// The ink reduced to half as Leptonica's search reduces it (a pixel of four
// is black where one of them is), made from bands of an even number of
// lines: the whole ink is never copied.
PIX *HalfInk(const TBlackMask &ink)
{
    constexpr int kBand = 512;
    std::unique_ptr<PIX, TPixFree> half(pixCreate(ink.Width() / 2, ink.Height() / 2, 1));
    if (!half)
        return nullptr;
    const int wpl = pixGetWpl(half.get());
    for (int first = 0; first + 1 < ink.Height(); first += kBand) {
        std::unique_ptr<PIX, TPixFree> band(InkLines(ink, first, std::min(kBand, ink.Height() - first)));
        std::unique_ptr<PIX, TPixFree> reduced(band ? pixReduceRankBinary2(band.get(), 1, nullptr) : nullptr);
        if (!reduced || pixGetWpl(reduced.get()) != wpl || pixGetWidth(reduced.get()) != pixGetWidth(half.get()))
            return nullptr;
        const int rows = std::min(pixGetHeight(reduced.get()), pixGetHeight(half.get()) - first / 2);
        std::copy_n(pixGetData(reduced.get()), static_cast<std::size_t>(rows) * static_cast<std::size_t>(wpl),
                    pixGetData(half.get()) + static_cast<std::ptrdiff_t>(first / 2) * wpl);
    }
    return half.release();
}

} // namespace

std::optional<double> FindSkew(const TBlackMask &ink)
{
    if (ink.Width() < 64 || ink.Height() < 64)
        return std::nullopt;
    setMsgSeverity(L_SEVERITY_NONE);
    // Reduced for the sweep only where the sheet is large enough to keep its lines.
    const int smaller = std::min(ink.Width(), ink.Height());
    const int sweepReduction = smaller >= 4000 ? 4 : smaller >= 2000 ? 2 : 1;
    const int searchReduction = smaller >= 4000 ? 2 : 1;
    // A search at half size is given the ink at half size, reduced as the
    // search would reduce it, and searches it unreduced: the same angle.
    std::unique_ptr<PIX, TPixFree> pix(searchReduction == 2 ? HalfInk(ink) : InkLines(ink, 0, ink.Height()));
    if (!pix)
        return std::nullopt;
    l_float32 angle = 0, confidence = 0;
    // The confidence is the best score against the worst: drawings of
    // circles and arcs alone score about 1.2 at any angle, ruled sheets far
    // above 3 (Leptonica's own deskewing refuses below 3).
    constexpr l_float32 kLeastConfidence = 3.0f;
    if (pixFindSkewSweepAndSearch(pix.get(), &angle, &confidence, sweepReduction / searchReduction, 1, 7.0f, 1.0f,
                                  0.01f) != 0 ||
        confidence < kLeastConfidence)
        return std::nullopt;
    // Leptonica's angle, measured on rows that grow downward, is the
    // counter-clockwise turn of the lines as the sheet shows them.
    return static_cast<double>(angle);
}
