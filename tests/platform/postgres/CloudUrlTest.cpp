#include "platform/postgres/CloudUrl.h"

#include <gtest/gtest.h>

using namespace blumo;

namespace {

struct UrlCase {
    const char* url;
    const char* display; // nullptr: refused
};

class CloudUrlTest : public ::testing::TestWithParam<UrlCase> {};

TEST_P(CloudUrlTest, GIVEN_a_cloud_url_WHEN_parsed_THEN_it_is_used_or_refused_as_expected)
{
    const UrlCase c = GetParam();
    QString why;
    const std::optional<CloudServer> server = parseCloudUrl(QString::fromUtf8(c.url), &why);
    if (!c.display) {
        EXPECT_FALSE(server) << c.url;
        EXPECT_FALSE(why.isEmpty());
        return;
    }
    ASSERT_TRUE(server) << c.url << ": " << why.toStdString();
    EXPECT_EQ(server->display, QString::fromUtf8(c.display));
    EXPECT_EQ(server->url, QString::fromUtf8(c.url).trimmed());
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, CloudUrlTest,
    ::testing::Values(UrlCase{"postgresql://anna@db.example.org:5433/ideas", "db.example.org:5433/ideas"},
                      UrlCase{"postgres://db.example.org/ideas?sslmode=verify-full", "db.example.org/ideas"},
                      UrlCase{"  postgresql://anna@127.0.0.1/ideas  ", "127.0.0.1/ideas"},
                      UrlCase{"postgresql:///ideas?host=/var/run/postgresql", "local socket/ideas"},
                      UrlCase{"postgresql://", "local socket"},
                      UrlCase{"postgresql://anna:hunter2@db.example.org/ideas", nullptr},
                      UrlCase{"postgresql://db.example.org/ideas?password=hunter2", nullptr},
                      UrlCase{"host=db.example.org dbname=ideas", nullptr},
                      UrlCase{"https://db.example.org/ideas", nullptr},
                      UrlCase{"postgresql://db.example.org/ideas?nonsense=1", nullptr},
                      UrlCase{"postgresql://[::1/ideas", nullptr}, UrlCase{"", nullptr}));

TEST(CloudUrl, GIVEN_an_address_with_a_password_WHEN_refused_THEN_the_reason_never_repeats_it)
{
    for (const char* url : {"postgresql://anna:hunter2@db.example.org/ideas", "postgresql://db/ideas?password=hunter2",
                            "postgresql://anna:hunter2@[::1/ideas"}) {
        QString why;
        EXPECT_FALSE(parseCloudUrl(QString::fromUtf8(url), &why));
        EXPECT_FALSE(why.contains(QLatin1String("hunter2"))) << why.toStdString();
    }
}

TEST(CloudUrl, GIVEN_container_identifiers_WHEN_checked_as_schema_names_THEN_only_plain_lower_case_names_pass)
{
    for (const char* good : {"blumo", "blumo_test_7", "_jar"})
        EXPECT_TRUE(isValidSchemaName(QString::fromLatin1(good))) << good;
    for (const char* bad : {"", "Blumo", "7jar", "pg_catalog", "a-b", "blumo; drop schema public", "iCloud.app.blumo",
                            "a\"b", "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijklm"})
        EXPECT_FALSE(isValidSchemaName(QString::fromLatin1(bad))) << bad;
}

} // namespace
