/*
 * Builds lookup tables from formulas and hands each to the caller as its owner. Every builder
 * starts from a zero-filled table, so elements it does not write read as 0. Triangle, ramp and
 * line tables all go through the segment builder, while negating and normalising rewrite an
 * existing table in place.
 */
#include "modules/Wavetable.h"

#include <algorithm>
#include <cmath>

#include "engine/Units.h"
#include "modules/Random.h"

namespace kavo {

namespace {
std::unique_ptr<Wavetable> newTable(int length) {
    auto table = std::make_unique<Wavetable>();
    table->count = std::max(length, 0);
    table->values.assign(table->count, 0.0);
    return table;
}
}  // namespace

std::unique_ptr<Wavetable> buildSegmentTable(int length, double start,
                                             std::initializer_list<Segment> segments) {
    auto table = newTable(length);
    double v = start;
    int written = 0;
    for (const Segment& segment : segments) {
        // From -1, a piece of 4 leading to 1 writes -1, -0.5, 0, 0.5. A length of 0 fails the test
        // before the division.
        for (int j = 0; j < segment.length && written < table->count; ++j)
            table->values[written++] = v + j * (segment.end - v) / segment.length;
        v = segment.end;
    }
    return table;
}

std::unique_ptr<Wavetable> buildTriangleTable(int length) {
    // An odd length leaves the last element at 0: length 5 gives -1, 0, 1, 0, 0.
    const int half = length / 2;
    return buildSegmentTable(length, -1.0, {{half, 1.0}, {half, -1.0}});
}

std::unique_ptr<Wavetable> buildRampTable(int length) {
    return buildSegmentTable(length, -1.0, {{length, 1.0}});
}

std::unique_ptr<Wavetable> buildLineTable(int length, double from, double to) {
    return buildSegmentTable(length, from, {{length, to}});
}

std::unique_ptr<Wavetable> buildBellTable(int length, double a) {
    auto table = newTable(length);
    for (int i = 0; i < table->count; ++i) {
        // x runs from -a to one step short of a: with a = 2 and 4 elements the values are 0.2,
        // 0.5, 1, 0.5.
        const double x = 2.0 * a * i / table->count - a;
        table->values[i] = 1.0 / (x * x + 1.0);
    }
    return table;
}

std::unique_ptr<Wavetable> buildNoiseTable(int length) {
    auto table = newTable(length);
    RandomGenerator random;
    for (double& value : table->values) value = random.value();
    return table;
}

std::unique_ptr<Wavetable> buildSineSeriesTable(int length, std::initializer_list<int> weights) {
    auto table = newTable(length);
    double total = 0.0;
    for (int w : weights) total += w;
    // Weights that cancel, such as 1 and -1, also give zeros. A single element would make
    // halfLength 0 and the division below 0 / 0.
    if (total == 0.0 || table->count < 2) return table;
    const double halfLength = table->count / 2;
    for (int i = 0; i < table->count; ++i) {
        double sum = 0.0;
        int harmonic = 1;
        for (int w : weights) sum += w * std::sin(harmonic++ * i * kPi / halfLength);
        table->values[i] = sum / total;
    }
    return table;
}

std::unique_ptr<Wavetable> buildQuadraticTable(int length, double a, double b) {
    auto table = newTable(length);
    for (int i = 0; i < table->count; ++i) {
        // Without the cast the integer division would give 0 throughout. x stays below 1, so b
        // itself is never written.
        const double x = static_cast<double>(i) / table->count;
        table->values[i] = a + (b - a) * x * x;
    }
    return table;
}

void negateTable(Wavetable& table) {
    for (double& value : table.values) value = -value;
}

void normaliseTable(Wavetable& table) {
    if (table.values.empty()) return;
    const auto [lowest, highest] = std::minmax_element(table.values.begin(), table.values.end());
    // Both bounds are copied before the loop, which overwrites the elements the iterators point
    // to. Values -1, 0, 3 become -1, -0.5, 1.
    const double top = std::max(*highest, 0.0);
    const double bottom = std::min(*lowest, 0.0);
    if (top == bottom) return;
    for (double& value : table.values) value = -1.0 + 2.0 * (value - bottom) / (top - bottom);
}

}  // namespace kavo
