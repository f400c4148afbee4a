#pragma once

// The segment list the tracers append to.
//   TSegmentList - records, extents and text strings; ResetSegments,
//                  AppendRecords and AddSegment report a failed growth (false,
//                  or OutOfMemory set) and never throw.

#include "scan/TextStrings.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>

// One traced segment: pixel units of the converted image, Y growing upward.
struct TSegment
{
    float X1;
    float Y1;
    float X2;
    float Y2;
};
static_assert(sizeof(TSegment) == 16, "segments are stored back to back, 16 bytes each");

// What makes the first records of a list as they are read (the lines of a
// drawing that holds them already: millions on a big sheet, not held twice).
class TSegmentMaker
{
public:
    virtual ~TSegmentMaker() = default;
    // Records first .. first + count - 1 into out[0 .. count - 1]; safe to
    // call on several threads at once.
    virtual void Make(std::int32_t first, std::int32_t count, TSegment *out) const = 0;
};

// The segment list the tracers append to, with the drawing's extents.
class TSegmentList
{
public:
    // The list. Records 0 .. SegmentCount - 1 are valid: the first
    // MadeCount of them are made by Maker as they are read (none unless
    // StartMade was called), the rest stored, record i at Segments()[i -
    // MadeCount]. Code that may meet made records reads through
    // TSegmentReader.
    const TSegment *Segments() const { return Buffer.get(); }
    std::int32_t SegmentCount = 0;
    std::int32_t MadeCount = 0;
    std::shared_ptr<const TSegmentMaker> Maker;
    // Grows by 1024 records whenever an append would exceed it.
    std::int32_t SegmentCapacity = 0;

    // Upper-right and lower-left corner of the drawing, pixel units.
    float MaxX = 0;
    float MaxY = 0;
    float MinX = 0;
    float MinY = 0;

    // Height of the image being converted: rows are flipped against it.
    float ImageHeight = 0;

    // Capacity 1024, count 0, earlier contents dropped. False when the buffer
    // cannot be had (the list is then released).
    bool ResetSegments();
    // Releases the buffer: count and capacity 0, no text, no made records.
    void ReleaseSegments();
    // An empty list begins with `count` records made by `maker`; records
    // appended come after them. False (and nothing changed) when the list
    // is not empty.
    bool StartMade(std::shared_ptr<const TSegmentMaker> maker, std::int32_t count);
    // Moves the records (and their buffer) into `to`, which loses its own;
    // this list is left with none, its extents and text as they were.
    void MoveRecordsTo(TSegmentList &to);
    // Empties the list as ResetSegments does but keeps the memory it has for
    // the next records (a work list used over and over).
    bool ReuseSegments();
    // Start of a conversion's extents: lower-left 0, upper-right the sheet's size.
    void StartExtents(float width, float height);

    // Appends (X1, H - Row1, X2, H - Row2) and raises MaxX/MaxY by the second
    // point (the row as passed in). A failed growth empties the list and sets
    // OutOfMemory; the tracer then stops.
    void AddSegment(float x1, float row1, float x2, float row2)
    {
        if (++SegmentCount > SegmentCapacity && !Grow())
            return;
        Buffer.get()[static_cast<std::size_t>(SegmentCount - 1 - MadeCount)] =
            TSegment{x1, ImageHeight - row1, x2, ImageHeight - row2};
        if (x2 > MaxX)
            MaxX = x2;
        if (row2 > MaxY)
            MaxY = row2;
    }

    // Appends records made for the same image height as AddSegment would
    // have appended them one by one, capacity and extents included; false
    // (and the list released, OutOfMemory set) when the list cannot grow.
    bool AppendRecords(const TSegment *records, std::int32_t count);

    // With text told apart from the drawing: its strokes are records
    // TextStart .. SegmentCount - 1, string by string, and TextStrings the
    // strings found. -1 and none otherwise; ResetSegments clears both.
    std::int32_t TextStart = -1;
    TTextStrings TextStrings;

    // Set by a failed growth, cleared by ResetSegments.
    bool OutOfMemory = false;

    // A work list for the pieces of a longer one: it grows by doubling only,
    // without the jump to a large page that a long list takes (a piece far
    // smaller would hold the whole page).
    bool Piecewise = false;

    // For tests: growth beyond this many records fails as if memory ran out.
    std::size_t CapacityLimit = std::numeric_limits<std::size_t>::max();

private:
    bool Grow();
    // Room for at least `records` records; false when it cannot be had.
    bool Reserve(std::size_t records);

    struct TFree
    {
        void operator()(TSegment *block) const;
    };
    // Holds at least SegmentCapacity records. It grows geometrically underneath,
    // in place where the system can, so that long lists are not copied once per
    // 1024 records; records beyond SegmentCount are never cleared.
    std::unique_ptr<TSegment, TFree> Buffer;
    std::size_t Allocated = 0;
};

// A list's records read one by one, in order or anywhere: stored records
// where they are, made ones a block at a time. One reader per thread.
class TSegmentReader
{
public:
    explicit TSegmentReader(const TSegmentList &list) : List(list) {}
    const TSegment &operator[](std::int32_t i)
    {
        if (i >= List.MadeCount)
            return List.Segments()[i - List.MadeCount];
        if (i < First || i >= First + Count)
            Fill(i);
        return Room[static_cast<std::size_t>(i - First)];
    }

private:
    void Fill(std::int32_t i);

    const TSegmentList &List;
    std::unique_ptr<TSegment[]> Room;
    std::int32_t First = 0;
    std::int32_t Count = 0;
};
