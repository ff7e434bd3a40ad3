// Writes daily capture files as the monitor does (Windows-1252, CR LF, the same columns)
// with plausible office traffic, for the report's benchmark and its sample page.
//
//   daverur_capture_gen --dir DIR [--lines N] [--files F] [--first yyyy-mm-dd] [--seed S]
//                       [--numbers K]
//
// F consecutive days from --first, one file dd-mm-yy.log each, N call lines in all:
// weekdays busy from 8 to 18 with a dip at noon, weekends quiet; a few extensions and
// numbers take most of the calls, out of K numbers dialled (default 400). The same
// arguments give the same bytes.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

struct Options {
    std::string dir;
    long long lines = 1000000;
    int files = 1000;
    int numbers = 400;
    int year = 2024, month = 1, day = 1;
    unsigned long long seed = 1;
};

[[noreturn]] void usage(const char *why)
{
    std::fprintf(stderr,
                 "daverur_capture_gen: %s\n"
                 "usage: daverur_capture_gen --dir DIR [--lines N] [--files F] [--first yyyy-mm-dd] [--seed S]\n"
                 "                           [--numbers K]\n",
                 why);
    std::exit(2);
}

Options parse(int argc, char **argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc)
            usage(("missing value after " + a).c_str());
        const char *v = argv[++i];
        if (a == "--dir")
            o.dir = v;
        else if (a == "--lines")
            o.lines = std::atoll(v);
        else if (a == "--files")
            o.files = std::atoi(v);
        else if (a == "--numbers")
            o.numbers = std::atoi(v);
        else if (a == "--seed")
            o.seed = std::strtoull(v, nullptr, 10);
        else if (a == "--first") {
            if (std::sscanf(v, "%d-%d-%d", &o.year, &o.month, &o.day) != 3)
                usage("--first takes yyyy-mm-dd");
        } else
            usage(("unknown option " + a).c_str());
    }
    if (o.dir.empty() || o.lines < 0 || o.files <= 0 || o.numbers <= 0)
        usage("--dir is needed; --lines, --files and --numbers must be positive");
    return o;
}

// Days since 1970-01-01 and back (Howard Hinnant's algorithms).
int daysFromCivil(int y, int m, int d)
{
    y -= m <= 2;
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    return era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy - 719468;
}

void civilFromDays(int z, int &y, int &m, int &d)
{
    z += 719468;
    const int era = (z >= 0 ? z : z - 146096) / 146097;
    const int doe = z - era * 146097;
    const int yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = yoe + era * 400 + (m <= 2);
}

// 0 Monday .. 6 Sunday
int weekday(int days)
{
    return ((days % 7) + 7 + 3) % 7;
}

// The demo's extensions, Windows-1252 ("B\xfcro" is Büro).
// Some longer than their 14 columns, as the monitor writes them uncut.
const std::array<const char *, 8> Descriptions = {"Empfang Haupteingang", "Chef",        "Fax",
                                                  "Lager",                "B\xfcro 1 (2. OG)", "Buchhaltung Nord",
                                                  "Werkstatt Halle 2",    "K\xfc" "che"};
const std::array<double, 8> ExtensionWeight = {30, 12, 6, 9, 18, 14, 8, 3};

// Calls per hour of a weekday: the morning peak, lunch, the afternoon.
const std::array<double, 24> HourWeight = {0.1, 0,  0,  0,  0,  0,  0.3, 2,  9,  14, 15, 12,
                                           6,   8,  12, 11, 9,  5,  2,   1,  0.5, 0.3, 0.2, 0.1};

struct Call {
    int extension;
    int start; // seconds since midnight
    long long seconds;
    std::string digits;
};

} // namespace

int main(int argc, char **argv)
{
    const Options o = parse(argc, argv);
    std::filesystem::create_directories(o.dir);
    std::mt19937_64 random(o.seed);

    // A phone book: a few numbers called all the time, many now and then.
    std::vector<std::string> numbers;
    for (int e = 21; e <= 28; ++e)
        numbers.push_back(std::to_string(e));
    std::uniform_int_distribution<int> digit(0, 9);
    for (int i = 0; i < o.numbers; ++i) {
        std::string n = i % 5 == 0 ? "00" : "0"; // abroad now and then
        const int length = 6 + static_cast<int>(random() % 9);
        for (int k = 0; k < length; ++k)
            n += static_cast<char>('0' + digit(random));
        numbers.push_back(n);
    }
    std::vector<double> numberWeight;
    for (std::size_t i = 0; i < numbers.size(); ++i)
        numberWeight.push_back(1.0 / std::pow(static_cast<double>((i * 7919) % numbers.size() + 1), 0.9));

    std::discrete_distribution<int> pickExtension(ExtensionWeight.begin(), ExtensionWeight.end());
    std::discrete_distribution<int> pickHour(HourWeight.begin(), HourWeight.end());
    std::discrete_distribution<std::size_t> pickNumber(numberWeight.begin(), numberWeight.end());
    std::uniform_int_distribution<int> pickSecond(0, 3599);
    std::exponential_distribution<double> talk(1.0 / 150.0);

    // Share the lines out over the days, weekends with a tenth of a weekday's calls.
    const int first = daysFromCivil(o.year, o.month, o.day);
    std::vector<double> dayWeight;
    double weightSum = 0;
    for (int f = 0; f < o.files; ++f) {
        dayWeight.push_back(weekday(first + f) >= 5 ? 0.1 : 1.0);
        weightSum += dayWeight.back();
    }
    long long written = 0;
    double carried = 0;

    char line[256];
    for (int f = 0; f < o.files; ++f) {
        carried += static_cast<double>(o.lines) * dayWeight[static_cast<std::size_t>(f)] / weightSum;
        long long count = f == o.files - 1 ? o.lines - written : static_cast<long long>(carried) - written;
        count = std::max(0LL, count);
        written += count;

        std::vector<Call> calls;
        calls.reserve(static_cast<std::size_t>(count));
        for (long long i = 0; i < count; ++i) {
            Call c;
            c.extension = 21 + pickExtension(random);
            c.start = pickHour(random) * 3600 + pickSecond(random);
            c.seconds = std::min<long long>(static_cast<long long>(talk(random)) + 3, 4 * 3600);
            // The fax sends long documents now and then; once in a while a line is left open.
            if (random() % 20000 == 0)
                c.seconds = 100 * 3600 + static_cast<long long>(random() % 3600);
            c.digits = numbers[pickNumber(random)];
            calls.push_back(c);
        }
        std::sort(calls.begin(), calls.end(), [](const Call &a, const Call &b) { return a.start < b.start; });

        int y, m, d;
        civilFromDays(first + f, y, m, d);
        char name[32];
        std::snprintf(name, sizeof name, "%02d-%02d-%02d.log", d, m, y % 100);
        std::ofstream out(std::filesystem::path(o.dir) / name, std::ios::binary | std::ios::trunc);
        std::string text;
        text.reserve(static_cast<std::size_t>(count) * 80 + 200);
        std::snprintf(line, sizeof line, " \r\n==== Begin  %s (%02d-%02d-%04d/00:00:01)\r\n \r\n", name, m, d, y);
        text += line;
        for (const Call &c : calls) {
            std::snprintf(line, sizeof line, "%d  %-14s  %02d.%02d.%02d  %02d:%02d:%02d  %02lld:%02lld:%02lld  %-17s\r\n",
                          c.extension, Descriptions[static_cast<std::size_t>(c.extension - 21)], d, m, y % 100,
                          c.start / 3600, c.start / 60 % 60, c.start % 60, c.seconds / 3600, c.seconds / 60 % 60,
                          c.seconds % 60, c.digits.c_str());
            text += line;
        }
        std::snprintf(line, sizeof line, " \r\n==== End  %s (%02d-%02d-%04d/23:59:59)\r\n", name, m, d, y);
        text += line;
        out << text;
        if (!out) {
            std::fprintf(stderr, "daverur_capture_gen: cannot write %s in %s\n", name, o.dir.c_str());
            return 1;
        }
    }
    std::printf("%lld call lines in %d files in %s\n", written, o.files, o.dir.c_str());
    return 0;
}
