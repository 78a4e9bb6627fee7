// Fuzz the count reader against a model of what it must do: strtoll in
// base 10, clamped to the 32-bit range, over the same bytes up to the
// first NUL. The character after the digits must be left unread.
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "renpairs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data,
				      std::size_t size)
{
	std::string buf(reinterpret_cast<const char *>(data), size);
	std::FILE *f = fmemopen(&buf[0], size, "r");
	if (f == nullptr)
		std::abort();
	int got = readcount(f);

	std::string s = buf.substr(0, buf.find('\0'));
	char *end;
	long long m = std::strtoll(s.c_str(), &end, 10);
	int want = m > INT_MAX ? INT_MAX : m < INT_MIN ? INT_MIN : (int)m;
	if (got != want) {
		std::fprintf(stderr, "readcount %d, strtoll %d\n", got, want);
		std::abort();
	}
	if (end != s.c_str()) {
		std::size_t at = (std::size_t)(end - s.c_str());
		int next = std::getc(f);
		int rest = at < size ? (unsigned char)buf[at] : EOF;
		if (next != rest) {
			std::fprintf(stderr, "next %d, want %d\n", next, rest);
			std::abort();
		}
	}
	std::fclose(f);
	return 0;
}
