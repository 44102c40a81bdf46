/*
 * Formats numbers and times into std::string while the calling thread is switched to the "C"
 * locale. CLocaleScope makes the switch in its constructor and puts the previous locale back in
 * its destructor, so early returns restore it too. Other threads keep their own locale.
 */
#include "views/c_format.h"

#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <locale.h>

namespace tessun {

namespace {

// The "C" locale for the current thread while it lives.
class CLocaleScope {
public:
    CLocaleScope() : previous_(uselocale(CLocale())) {}
    ~CLocaleScope() { uselocale(previous_); }
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

private:
    static locale_t CLocale() {
        static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
        return c;
    }
    locale_t previous_;
};

}  // namespace

std::string FormatC(const char* format, ...) {
    CLocaleScope scope;
    char buffer[128];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n < 0) return {};
    if (static_cast<size_t>(n) < sizeof buffer) return std::string(buffer, static_cast<size_t>(n));
    std::string text(static_cast<size_t>(n) + 1, '\0');
    // The first vsnprintf has used up args, so the list is started again. The extra byte in text
    // holds the terminating null and is cut off afterwards.
    va_start(args, format);
    std::vsnprintf(text.data(), text.size(), format, args);
    va_end(args);
    text.resize(static_cast<size_t>(n));
    return text;
}

std::string FormatLocalTime(int64_t t, const char* format) {
    const time_t tt = static_cast<time_t>(t);
    std::tm tm{};
    if (!localtime_r(&tt, &tm)) return {};
    CLocaleScope scope;
    char buffer[128];
    // strftime returns 0 when the text does not fit, which gives an empty string.
    const size_t n = std::strftime(buffer, sizeof buffer, format, &tm);
    return std::string(buffer, n);
}

}  // namespace tessun
