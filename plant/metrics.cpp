/*
 * Renders the state of the polled stations as text in the Prometheus exposition format.
 * MetricsText collects everything in one Exposition: first the measured quantities of every
 * station, then the health figures, then the outbox size if there is one. AddQuantities converts
 * values to base units and puts the unit into the metric's name, while AddHealth writes counters
 * and a response-time histogram. Exposition groups the samples by family, so stations can be added
 * one after another and still share a single help and type line per metric.
 */
#include "plant/metrics.h"

#include "plant/quantity_number.h"
#include "protocol/exchange_texts.h"
#include "protocol/quantities.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <string_view>
#include <vector>

namespace hq5n::plant {

using namespace hq5n::protocol;

namespace {

// Each unit the transmitter reports in, by the name Prometheus gives its base unit, and what takes
// a value there: times `times`, divided by `per`.
struct BaseUnit {
    std::string_view unit;
    std::string_view name;
    double times;
    double per;

    // Multiplying first and dividing after keeps both factors whole numbers: 20 mA is 20 * 1 /
    // 1000 = 0.02 amperes, and 3.6 t/h is 3.6 * 1e6 / 3600 = 1000 grams per second.
    double Of(double value) const { return value * times / per; }
};
// clang-format off
constexpr std::array<BaseUnit, 12> kBaseUnits = {{
    // unit   name                        times  per
    {"°C",   "celsius",                  1,     1},
    {"kPa",  "pascals",                  1000,  1},
    {"Hz",   "hertz",                    1,     1},
    {"mA",   "amperes",                  1,     1000},
    {"m3/h", "cubic_meters_per_second",  1,     3600},
    {"m3/m", "cubic_meters_per_second",  1,     60},
    {"l/h",  "cubic_meters_per_second",  1,     3600 * 1000},
    {"l/m",  "cubic_meters_per_second",  1,     60 * 1000},
    {"t/h",  "grams_per_second",         1e6,   3600},
    {"t/m",  "grams_per_second",         1e6,   60},
    {"kg/h", "grams_per_second",         1000,  3600},
    {"kg/m", "grams_per_second",         1000,  60},
}};
// clang-format on

const BaseUnit* BaseUnitOf(std::string_view unit) {
    // The spelling has to match the table exactly; null tells the caller that there is no base
    // unit to convert to.
    const auto found = std::ranges::find(kBaseUnits, unit, &BaseUnit::unit);
    return found == kBaseUnits.end() ? nullptr : &*found;
}

std::string Number(double value) {
    // to_chars writes the shortest text that reads back as the same double, with a point whatever
    // the locale; 32 characters are enough for the longest. It adds no terminating zero, hence the
    // string is built from the end pointer.
    std::array<char, 32> digits{};
    const auto result = std::to_chars(digits.data(), digits.data() + digits.size(), value);
    return std::string(digits.data(), result.ptr);
}

// A unit's name as its help says it.
std::string Spoken(std::string_view name) {
    std::string spoken(name);
    std::ranges::replace(spoken, '_', ' ');
    return spoken;
}

std::string Label(std::uint8_t station) { return "station=\"" + std::to_string(station) + "\""; }

// The families in the order they are first met, each with its help, type and samples.
class Exposition {
  public:
    void Add(const std::string& name, std::string_view type, std::string_view help,
             const std::string& sample) {
        // The format wants all samples of a metric together under one header, so a sample for a
        // known name joins its family. Type and help are those of the first call; later ones are
        // ignored.
        auto family = std::ranges::find(m_families, name, &Family::name);
        if (family == m_families.end())
            family =
                m_families.insert(m_families.end(), Family{name, std::string(type), std::string(help), {}});
        family->samples += sample;
    }
    std::string Text() const {
        std::string text;
        for (const Family& family : m_families)
            text += "# HELP " + family.name + ' ' + family.help + "\n# TYPE " + family.name + ' ' +
                    family.type + '\n' + family.samples;
        return text;
    }

  private:
    struct Family {
        std::string name, type, help, samples;
    };
    std::vector<Family> m_families;
};

std::string MetricName(QueryKind kind) {
    std::string name = "hq5n_" + std::string(QueryName(kind));
    // Metric names may not contain a hyphen.
    std::ranges::replace(name, '-', '_');
    return name;
}

void AddQuantities(Exposition& out, std::uint8_t station, const StationState& state) {
    for (const QuantityFacts& facts : kQuantities) {
        // A value whose latest reading failed is not the transmitter's now: no gauge, as for a
        // value never read, rather than the last one carried on.
        const auto& shown = state.values[static_cast<std::size_t>(facts.kind)];
        if (!Numeric(facts.kind) || !shown || !shown->current)
            continue;
        // Qualified because a plain Number here would find the function above that formats a
        // double, not the one that extracts a value.
        const std::optional<double> value =
            plant::Number(state.values[static_cast<std::size_t>(facts.kind)]->value);
        if (!value)
            continue;
        // The unit of a flow is a setting of the station. Two stations set to m3/h and t/h
        // therefore end up in different families, one in cubic meters and one in grams per second,
        // and are not mixed under one name.
        const std::string_view unit = IsFlow(facts.kind) ? std::string_view(state.flowUnit) : facts.unit;
        const BaseUnit* base = unit.empty() ? nullptr : BaseUnitOf(unit);
        if (!unit.empty() && !base)
            continue; // a unit with no base unit to name it by
        // Catches a flow whose unit is empty, which the check above lets through. Other quantities
        // without a unit go out unconverted, with no unit in the name.
        if (IsFlow(facts.kind) && !base)
            continue;
        const std::string name = MetricName(facts.kind) + (base ? "_" + std::string(base->name) : "");
        const std::string help = std::string(facts.english) +
                                 (base ? ", in " + Spoken(base->name) : ", as the transmitter counts it") +
                                 '.';
        out.Add(name, "gauge", help,
                name + '{' + Label(station) + "} " + Number(base ? base->Of(*value) : *value) + '\n');
    }
}

void AddHealth(Exposition& out, std::uint8_t station, const StationState& state) {
    const std::string label = Label(station);
    out.Add("hq5n_up", "gauge", "Whether the station's last reading brought an answer.",
            "hq5n_up{" + label + "} " + (state.online ? "1" : "0") + '\n');
    // A station not read yet gets no timestamp at all, since a 0 would read as 1970.
    if (state.lastReading)
        out.Add("hq5n_last_reading_timestamp_seconds", "gauge", "When the station was last read.",
                "hq5n_last_reading_timestamp_seconds{" + label + "} " +
                    Number(std::chrono::duration<double>(state.lastReading->time_since_epoch()).count()) +
                    '\n');
    out.Add("hq5n_readings_total", "counter", "Readings asked of the station since the poll began.",
            "hq5n_readings_total{" + label + "} " + std::to_string(state.readings) + '\n');
    // One sample for each kind of failure, told apart by the problem label. With no failures the
    // text stays empty and the family shows only its help and type lines.
    std::string failures;
    for (const auto& [error, count] : state.failed)
        failures += "hq5n_reading_failures_total{" + label + ",problem=\"" + std::string(Words(error).name) +
                    "\"} " + std::to_string(count) + '\n';
    out.Add("hq5n_reading_failures_total", "counter",
            "Readings of the station that failed, by what went wrong.", failures);
    std::string histogram;
    // A bucket in this format counts every response up to its bound, while responseCounts holds
    // each bucket's own. Counts of 3, 2 and 1 are written as 3, 5 and 6.
    std::uint64_t cumulative = 0;
    for (std::size_t bucket = 0; bucket < kResponseBuckets.size(); ++bucket) {
        cumulative += state.responseCounts[bucket];
        histogram += "hq5n_response_time_seconds_bucket{" + label + ",le=\"" +
                     Number(kResponseBuckets[bucket]) + "\"} " + std::to_string(cumulative) + '\n';
    }
    // The +Inf bucket and the count have to be equal, so both are taken from state.responses.
    histogram += "hq5n_response_time_seconds_bucket{" + label + ",le=\"+Inf\"} " +
                 std::to_string(state.responses) + "\nhq5n_response_time_seconds_sum{" + label + "} " +
                 Number(state.responseSeconds) + "\nhq5n_response_time_seconds_count{" + label + "} " +
                 std::to_string(state.responses) + '\n';
    out.Add("hq5n_response_time_seconds", "histogram",
            "From the end of a request on the line to the last byte of its reply.", histogram);
}

} // namespace

std::string MetricsText(const std::map<std::uint8_t, StationState>& stations,
                        std::optional<std::size_t> outbox) {
    // Families are printed in the order first met, so separate loops keep the quantities of all
    // stations ahead of the health figures.
    Exposition out;
    for (const auto& [station, state] : stations)
        AddQuantities(out, station, state);
    for (const auto& [station, state] : stations)
        AddHealth(out, station, state);
    // No value means no metric, whereas an empty outbox is reported as 0.
    if (outbox)
        out.Add("hq5n_outbox_readings", "gauge",
                "Readings kept on disk that the MQTT broker has not taken yet.",
                "hq5n_outbox_readings " + std::to_string(*outbox) + '\n');
    return out.Text();
}

} // namespace hq5n::plant
