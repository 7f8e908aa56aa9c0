// The display settings read from documents of any shape, as the client reads them.
#include "internal/settings/display.h"

#include <gtest/gtest.h>

namespace mirevo::settings {
namespace {

std::optional<Json> Doc(const char* text) {
  if (!text) return std::nullopt;
  return Json::parse(text);
}

TEST(DisplayFrom, ReadsTolerantlyWithTheClientsDefaults) {
  struct Case {
    const char *general, *value, *currency;
    const char* want;
  };
  const Case cases[] = {
      {nullptr, nullptr, nullptr,
       R"({"language":"English","currency_code":"USD","currency_symbol":"$","date_format":"MM/DD/YYYY"})"},
      {R"({"language":"العربية","currency":"KWD","date_format":"DD/MM/YYYY"})", nullptr, nullptr,
       R"({"language":"العربية","currency_code":"KWD","currency_symbol":"د.ك","date_format":"DD/MM/YYYY"})"},
      // `value` stands in only for a general document that is not an object.
      {R"("text")", R"({"currency":"EUR"})", nullptr,
       R"({"language":"English","currency_code":"EUR","currency_symbol":"€","date_format":"MM/DD/YYYY"})"},
      {R"({})", R"({"currency":"EUR"})", nullptr,
       R"({"language":"English","currency_code":"USD","currency_symbol":"$","date_format":"MM/DD/YYYY"})"},
      // The table's symbol wins over the stored one; an unknown code takes the stored symbol, else itself.
      {nullptr, nullptr, R"({"code":"SAR","symbol":"SR"})",
       R"({"language":"English","currency_code":"SAR","currency_symbol":"ر.س","date_format":"MM/DD/YYYY"})"},
      {nullptr, nullptr, R"({"code":"CHF","symbol":"Fr."})",
       R"({"language":"English","currency_code":"CHF","currency_symbol":"Fr.","date_format":"MM/DD/YYYY"})"},
      {R"({"currency":"NOK"})", nullptr, R"({"code":"CHF","symbol":"Fr."})",
       R"({"language":"English","currency_code":"NOK","currency_symbol":"Fr.","date_format":"MM/DD/YYYY"})"},
      {R"({"currency":"NOK"})", nullptr, nullptr,
       R"({"language":"English","currency_code":"NOK","currency_symbol":"NOK ","date_format":"MM/DD/YYYY"})"},
      // Other types and empty texts count as absent.
      {R"({"currency":7,"language":["ar"],"date_format":""})", nullptr, R"([1])",
       R"({"language":"English","currency_code":"USD","currency_symbol":"$","date_format":"MM/DD/YYYY"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.general ? c.general : "-") + " " + (c.value ? c.value : "-") + " " +
                 (c.currency ? c.currency : "-"));
    EXPECT_EQ(base::ToJSONText(DisplayFrom(Doc(c.general), Doc(c.value), Doc(c.currency))), c.want);
  }
}

}  // namespace
}  // namespace mirevo::settings
