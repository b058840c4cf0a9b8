// Tables of doubles that an Oscillator reads without interpolation: the LFO
// and the chorus modulation use triangles built from straight segments; the
// other shapes of the family are here for experiments and tests.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace kavo {

struct Wavetable {
    std::string name;            // always empty
    std::vector<double> values;  // count elements
    int count = 0;               // N; 0 gives no array
};

// One straight piece: length elements leading to end (end itself is the
// first element of the next piece; the last piece's end is never written).
struct Segment {
    int length;
    double end;
};

// A table of length elements (negative gives 0) filled segment after segment
// from start: segment i writes v + j * (end - v) / length for j = 0 ..
// length - 1. Pieces are cut at the end of the table, so lengths that add up
// to more than length never write outside it; elements no piece reaches stay
// 0.0. Pieces of length <= 0 write nothing but still move the start value.
std::unique_ptr<Wavetable> buildSegmentTable(int length, double start,
                                             std::initializer_list<Segment> segments);

// -1 up to +1 over length / 2 elements, then back down (integer half).
std::unique_ptr<Wavetable> buildTriangleTable(int length);
// -1 rising to +1 over the whole table.
std::unique_ptr<Wavetable> buildRampTable(int length);
// from rising (or falling) to to over the whole table.
std::unique_ptr<Wavetable> buildLineTable(int length, double from, double to);
// Bell curve: element i = 1 / ((2 a i / N - a)^2 + 1), peak 1 in the middle.
std::unique_ptr<Wavetable> buildBellTable(int length, double a);
// White noise: one draw per element, in [-1, 1], from a generator seeded 1
// for this table, so every table of a length holds the same values.
std::unique_ptr<Wavetable> buildNoiseTable(int length);
// Sum of harmonics: element i = (1 / sum w) * sum_j w_j sin(j i pi / (N / 2))
// with integer weights for harmonics 1, 2, ...; all-zero weights give zeros.
std::unique_ptr<Wavetable> buildSineSeriesTable(int length, std::initializer_list<int> weights);
// Quadratic curve: element i = a + (b - a) * (i / N)^2.
std::unique_ptr<Wavetable> buildQuadraticTable(int length, double a, double b);

// In place: every element negated.
void negateTable(Wavetable& table);
// In place, linear: max(maximum, 0) maps to +1 and min(minimum, 0) to -1
// (zero stays where the line puts it); a table of zeros is left unchanged.
void normaliseTable(Wavetable& table);

}  // namespace kavo
