#include "core/ServiceAddress.h"
#include "core/SettingsFixture.h"

namespace ovrano {
namespace {

struct ServiceUrlCase {
    const char* name;
    const char* environment; // null: unset
    const char* configText;  // null: no config.ini
    std::wstring expected;
};

void PrintTo(const ServiceUrlCase& c, std::ostream* out) {
    *out << c.name;
}

class ServiceUrlTest : public SettingsTest, public ::testing::WithParamInterface<ServiceUrlCase> {};

TEST_P(ServiceUrlTest, SourceOrderAndTrailingSlash) {
    const ServiceUrlCase& c = GetParam();
    ScopedEnv environment("OVRANO_SERVICE_URL", c.environment);
    if (c.configText) {
        WriteText(ConfigPath(), c.configText);
    }
    EXPECT_EQ(GetServiceBaseUrl(ConfigPath().string()), c.expected);
    if (c.configText) {
        EXPECT_EQ(ReadText(ConfigPath()), c.configText);
    } else {
        EXPECT_FALSE(fs::exists(ConfigPath()));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sources, ServiceUrlTest,
    ::testing::Values(
        ServiceUrlCase{"EnvironmentFirst", "http://env:1/api", "[Service]\nbase_url=http://ini:2/\n",
                       L"http://env:1/api/"},
        ServiceUrlCase{"EnvironmentWithSlash", "http://env:1/", nullptr, L"http://env:1/"},
        ServiceUrlCase{"EmptyEnvironmentSkipped", "", "[Service]\nbase_url=http://ini:2/\n",
                       L"http://ini:2/"},
        ServiceUrlCase{"IniAddsSlash", nullptr,
                       "[AppInfo]\napp_id=x\n[Service]\nbase_url = http://ini:2/v1 \n", L"http://ini:2/v1/"},
        ServiceUrlCase{"IniNamesWithoutCase", nullptr, "[service]\r\nBASE_URL=http://ini:2/\r\n",
                       L"http://ini:2/"},
        ServiceUrlCase{"IniEmptyValue", nullptr, "[Service]\nbase_url=\n", L"http://127.0.0.1:8470/"},
        ServiceUrlCase{"IniWithoutSection", nullptr, "[AppInfo]\nbase_url=http://x/\n",
                       L"http://127.0.0.1:8470/"},
        ServiceUrlCase{"NoFile", nullptr, nullptr, L"http://127.0.0.1:8470/"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ServiceUrl, WithoutArgumentTakesTheEnvironment) {
    ScopedEnv environment("OVRANO_SERVICE_URL", "http://127.0.0.1:9/x");
    EXPECT_EQ(GetServiceBaseUrl(), L"http://127.0.0.1:9/x/");
}

} // namespace
} // namespace ovrano
