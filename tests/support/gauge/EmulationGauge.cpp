// A fixed piece of work of the kind our programs do (formatting text, maps of names, sorting,
// allocation, floating point), timed on the monotonic clock. Prints the milliseconds it took and
// a checksum of the work, which keeps the compiler from leaving any of it out.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

int main() {
    constexpr int kRounds = 40;
    constexpr int kNames = 150;
    const auto start = std::chrono::steady_clock::now();
    uint64_t checksum = 0;
    for (int round = 0; round < kRounds; ++round) {
        std::map<std::string, double> table;
        for (int i = 0; i < kNames; ++i) {
            char name[40];
            std::snprintf(name, sizeof(name), "signal-%d.%d", (i * 7919 + round) % 97, i % 13);
            table[name] += i * 0.25 + round;
        }
        std::vector<uint32_t> values;
        uint32_t x = static_cast<uint32_t>(round) * 2654435761u + 1;
        for (int i = 0; i < 500; ++i) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            values.push_back(x);
        }
        std::sort(values.begin(), values.end());
        std::string text = "{";
        for (const auto& [name, value] : table) {
            text += "\"" + name + "\":" + std::to_string(value) + ",";
        }
        text.back() = '}';
        checksum += std::hash<std::string>{}(text) ^ values[values.size() / 2];
    }
    const auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    std::printf("%.3f %016llx\n", static_cast<double>(took.count()) / 1000.0, static_cast<unsigned long long>(checksum));
    return 0;
}
