// The pure rules of the shared files: paths, reading, the single-job conversion, the merge of one
// job, the global sections, "Setup.xml" and "Global.xml".

#include "config/ConfigurationFile.h"
#include "config/FieldFiles.h"

#include <Zor/Vyr/LogHistoryLimits.h>

#include <gtest/gtest.h>

using namespace Zor::Vyr;
using namespace Zor::Vyr::ConfigurationFile;

namespace
{

// Checks the conversion between configuration XML and the values the program edits, on texts held
// in memory. tree() turns a literal into a section, and dump() flattens a section into one string,
// so a whole result, its order included, is compared at once. The reading tests combine a document
// with its password side file into a Content; the saving tests merge or build sections and partly
// read them back. Later tests cover history limits and the setup and global files. Several tests
// are tables whose failure message names the row, and no state passes from one test to another.
Zor::Section tree(const char* xml, bool rootOnly = false)
{
    Zor::Section section;
    // With rootOnly set, the result is the root element itself: its attributes are the section's
    // values and its children the sub-sections. A failed parse is recorded with the XML text, and
    // the caller goes on with the section as it is, because an ASSERT cannot be used in a function
    // that returns a value.
    EXPECT_TRUE(parseTree(QByteArray(xml), rootOnly, &section)) << xml;
    return section;
}

// The values of a section as "key=value" lines, sub-sections as "name{...}".
std::string dump(const Zor::Section& section)
{
    // The section's own name is not printed, and its values come before its sub-sections. A root
    // Job with JobID "a" and a child Connection with X "1" gives "JobID=a;Connection{X=1;}".
    // Because order is kept, a moved value or job fails a comparison just as a changed one does.
    std::string out;
    for (unsigned int i = 0; i < section.getValueCount(); ++i)
        out += section.getValue(i).getKey().c_str() + std::string("=") +
               section.getValue(i).getString().c_str() + ";";
    for (unsigned int i = 0; i < section.getSectionCount(); ++i)
        out += std::string(section.getSection(i).getSectionName().c_str()) + "{" +
               dump(section.getSection(i)) + "}";
    return out;
}

} // namespace

TEST(ConfigurationPaths, OneRuleForReadingAndSaving)
{
    struct Row
    {
        const char* field;
        const char* configuration;
    };
    // ".xml" is added unless the name already ends on it in either case, and an existing ending
    // keeps its spelling. Another ending is no substitute: "/d/x.conf" becomes "/d/x.conf.xml".
    const Row rows[] = {{"/d/x", "/d/x.xml"},
                        {"/d/x.xml", "/d/x.xml"},
                        {"/d/x.XML", "/d/x.XML"},
                        {"/d/x.conf", "/d/x.conf.xml"}};
    for (const Row& row : rows)
    {
        const auto paths = pathsFor(QString::fromUtf8(row.field));
        ASSERT_TRUE(paths) << row.field;
        EXPECT_EQ(paths->configuration, QString::fromUtf8(row.configuration));
        // The side files append to the complete configuration name instead of replacing its
        // ending, so "/d/x.XML" leads to "/d/x.XML.password".
        EXPECT_EQ(paths->password, QString::fromUtf8(row.configuration) + ".password");
        EXPECT_EQ(paths->oauth, QString::fromUtf8(row.configuration) + ".oauth");
    }
    // An empty field yields no paths at all, not a bare ".xml".
    EXPECT_FALSE(pathsFor(QString()));
}

TEST(ConfigurationReading, ALoginInClearIsTakenWhenTheSideFileHasNone)
{
    const Zor::Section document = tree(R"(<?xml version="1.0"?><Configuration>
        <Connection Password="clear" ProxyPassword="proxy-clear"/><Jobs/></Configuration>)");
    const Zor::Section side = tree(R"(<Configuration><Connection Password="side"/></Configuration>)", true);
    // The choice is made per value: the side file has a Password and wins there, but no
    // ProxyPassword, so the document's is used. The last argument makes ids for converted jobs and
    // may be null here because the document has a "Jobs" section.
    const Content content = readContent(document, side, Zor::Section(), nullptr);
    // "-" stands for a value that is not set, which tells it apart from an empty password.
    EXPECT_EQ(content.password.value_or("-"), "side") << "the side file wins, as for the service";
    EXPECT_EQ(content.proxyPassword.value_or("-"), "proxy-clear");
    const Content noSide = readContent(document, Zor::Section(), Zor::Section(), nullptr);
    EXPECT_EQ(noSide.password.value_or("-"), "clear");
}

TEST(ConfigurationReading, SecretsGoBackAsTheServiceReadsThem)
{
    const Zor::Section document = tree(R"(<?xml version="1.0"?><Configuration><Jobs>
        <Job JobID="a" DriveType="Azure"><Connection AzureAccountName="n"/></Job>
        <Job JobID="s" DriveType="Share"><Connection ShareServer="srv"/></Job>
        <Job JobID="l" DriveType="Local"><Connection ShareServer="csv"/></Job>
        <Job JobID="u" DriveType="Share"><Connection/></Job>
        <Job JobID="b" DriveType="Azure"><Connection/></Job>
        <Job JobID="x" DriveType="Local"/>
        <Job NoId="1"/>
        </Jobs></Configuration>)");
    // Entries belong to jobs by JobID, not by position: "u" has none, so "b" is fourth here but
    // fifth in the document.
    const Zor::Section password = tree(R"(<Configuration><Connection Password="pw" ProxyPassword="ppw"><Jobs>
        <Job AzureAccountKey="akey" JobID="a"/>
        <Job SharePassword="spw" JobID="s"/>
        <Job SharePassword="lpw" JobID="l"/>
        <Job SharePassword="bshare" AzureAccountKey="bkey" JobID="b"/>
        </Jobs></Connection></Configuration>)",
                                       true);
    const Content content = readContent(document, password, Zor::Section(), nullptr);
    // Seven jobs go in and six come out: the one without a JobID is dropped.
    ASSERT_EQ(content.jobs.size(), 6);
    EXPECT_EQ(content.password.value_or("-"), "pw");
    EXPECT_EQ(content.proxyPassword.value_or("-"), "ppw");

    struct Row
    {
        const char* sharePassword;
        const char* azureKey; // null: no AzureAccountKey value
    };
    // The rows follow the jobs a, s, l, u and b. A missing share password reads as empty, whereas
    // a missing Azure key must not show up as a value. The drive type does not filter what is
    // handed back: "b" is an Azure job and still receives its share password.
    const Row rows[] = {{"", "akey"}, {"spw", nullptr}, {"lpw", nullptr}, {"", nullptr}, {"bshare", "bkey"}};
    // Stops before the sixth job, "x", which has no "Connection" to look into and is checked after
    // the loop.
    for (int i = 0; i < 5; ++i)
    {
        const Zor::Section& job = content.jobs[i];
        const Zor::Section& connection = job.getSection("Connection");
        EXPECT_EQ(valueText(connection, "SharePassword"), QString::fromUtf8(rows[i].sharePassword)) << i;
        EXPECT_EQ(connection.hasValue("AzureAccountKey"), rows[i].azureKey != nullptr) << i;
        if (rows[i].azureKey)
        {
            EXPECT_EQ(valueText(connection, "AzureAccountKey"), QString::fromUtf8(rows[i].azureKey)) << i;
        }
    }
    // No "Connection": nothing is added.
    EXPECT_FALSE(static_cast<const Zor::Section&>(content.jobs[5]).hasSection("Connection"));
}

TEST(ConfigurationReading, MissingDriveTypeFollowsTheShareServer)
{
    const Zor::Section document = tree(R"(<Configuration><Jobs>
        <Job JobID="1"><Connection ShareServer="srv"/></Job>
        <Job JobID="2"><Connection ShareServer=""/></Job>
        <Job JobID="3"/></Jobs></Configuration>)");
    // Only a ShareServer with text makes a share job; an empty one and a missing "Connection" both
    // give "Local".
    const Content content = readContent(document, Zor::Section(), Zor::Section(), nullptr);
    ASSERT_EQ(content.jobs.size(), 3);
    EXPECT_EQ(valueText(content.jobs[0], "DriveType"), "Share");
    EXPECT_EQ(valueText(content.jobs[1], "DriveType"), "Local");
    EXPECT_EQ(valueText(content.jobs[2], "DriveType"), "Local");
}

TEST(ConfigurationReading, SingleJobFileBecomesOneJob)
{
    // Without a "Jobs" section, the file's global sections describe one job. "Loglevel" and
    // "Server" are the values here that are not the job's own.
    const Zor::Section document = tree(R"(<Configuration>
        <ExportOptions ExportPath="/out" ExportItem="CsvOnly" MetadataFormat="Flat" Loglevel="Debug" Other="1"/>
        <Connection Server="h" ShareServer="srv" ShareName="share" ShareUsername="u"/>
        <Metadata Values="A,B"/><Filename Values="C"/><SearchItems><Item Field="F"/></SearchItems>
        </Configuration>)");
    // The id comes from the caller's function, so a fixed one makes the result predictable. It
    // also serves as the job's name, since the old form has none.
    const Content content =
        readContent(document, Zor::Section(), Zor::Section(), [] { return QStringLiteral("new-id"); });
    ASSERT_TRUE(content.converted);
    ASSERT_EQ(content.jobs.size(), 1);
    const Zor::Section& job = content.jobs[0];
    EXPECT_EQ(valueText(job, "JobID"), "new-id");
    EXPECT_EQ(valueText(job, "JobName"), "new-id");
    EXPECT_EQ(valueText(job, "Status"), "Activate");
    EXPECT_EQ(valueText(job, "DriveType"), "Share");
    const Zor::Section& options = job.getSection("ExportOptions");
    // "CsvOnly" has no direct counterpart in a job: it becomes "MetadataOnly", and the format is
    // forced to "CsvSingleFile" although the file says "Flat".
    EXPECT_EQ(valueText(options, "ExportItem"), "MetadataOnly");
    EXPECT_EQ(valueText(options, "MetadataFormat"), "CsvSingleFile");
    EXPECT_EQ(valueText(options, "ExportPath"), "/out");
    // Only known options move into the job, so the unknown "Other" is left behind.
    EXPECT_FALSE(options.hasValue("Other"));
    // "Server" stays out of the job's connection. The empty SharePassword comes from the side file
    // having no entry for this job.
    EXPECT_EQ(dump(job.getSection("Connection")),
              "ShareServer=srv;ShareName=share;ShareUsername=u;SharePassword=;");
    EXPECT_EQ(valueText(job.getSection("Metadata"), "Values"), "A,B");
    EXPECT_TRUE(job.hasSection("SearchItems"));
    EXPECT_EQ(content.exportOptions.value("Loglevel"), "Debug");

    // Any other export item is copied as it is, with its own format.
    const Content other = readContent(tree(R"(<Configuration><ExportOptions ExportItem="Audio"
        MetadataFormat="Flat"/></Configuration>)"),
                                      Zor::Section(), Zor::Section(), [] { return QStringLiteral("id"); });
    // The full dump also shows that options absent from the file are not filled in with defaults.
    EXPECT_EQ(dump(other.jobs[0].getSection("ExportOptions")), "ExportItem=Audio;MetadataFormat=Flat;");
    EXPECT_EQ(valueText(other.jobs[0], "DriveType"), "Local");
}

// mergeJob() changes both lists in place. The file's list receives the job without its secrets,
// and the side list receives an entry with the secret and the JobID. A job whose JobID is listed
// is replaced where it stands, so "Old" disappears from job "b" while its position stays; an
// unknown one is appended. Each list is searched on its own, so a listed job can still get a new
// side entry.
TEST(ConfigurationSaving, MergeOfOneJob)
{
    struct Row
    {
        const char* name;
        const char* job;       // the job section as the editor builds it
        const char* fileJobs;  // "Jobs" of the file before
        const char* sideJobs;  // "Jobs" of the side file before
        const char* fileAfter; // dump after
        const char* sideAfter;
    };
    // SaveJob is an instruction and not data: "true" or "1" saves, "false" removes, and it appears
    // in none of the results. ResetMode is the value the old file can hold on to: an edited
    // "Resetted" gives way to a stored "Requested", while an edited "None" overwrites a stored
    // "Resetted". In the side list, a share job without a password writes an empty one, but a
    // local job without share values leaves its old entry untouched.
    const Row rows[] = {
        {"new share job appended, secret moved",
         R"(<Job JobID="n" SaveJob="true" DriveType="Share"><Connection ShareServer="s" SharePassword="pw"/></Job>)",
         R"(<Jobs><Job JobID="a"/></Jobs>)", R"(<Jobs/>)",
         "Job{JobID=a;}Job{JobID=n;DriveType=Share;Connection{ShareServer=s;}}",
         "Job{SharePassword=pw;JobID=n;}"},
        {"existing job keeps its place and its entry's place",
         R"(<Job JobID="b" SaveJob="true" DriveType="Azure"><Connection AzureAccountKey="k2"/></Job>)",
         R"(<Jobs><Job JobID="a"/><Job JobID="b" Old="1"/><Job JobID="c"/></Jobs>)",
         R"(<Jobs><Job AzureAccountKey="k1" JobID="b"/><Job SharePassword="x" JobID="c"/></Jobs>)",
         "Job{JobID=a;}Job{JobID=b;DriveType=Azure;Connection{}}Job{JobID=c;}",
         "Job{AzureAccountKey=k2;JobID=b;}Job{SharePassword=x;JobID=c;}"},
        {"removed job and its entry",
         R"(<Job JobID="b" SaveJob="false" DriveType="Share"><Connection SharePassword="pw"/></Job>)",
         R"(<Jobs><Job JobID="a"/><Job JobID="b"/></Jobs>)",
         R"(<Jobs><Job SharePassword="pw" JobID="b"/><Job SharePassword="x" JobID="c"/></Jobs>)",
         "Job{JobID=a;}", "Job{SharePassword=x;JobID=c;}"},
        {"removing an unknown job changes nothing", R"(<Job JobID="z" SaveJob="false" DriveType="Share"/>)",
         R"(<Jobs><Job JobID="a"/></Jobs>)", R"(<Jobs><Job SharePassword="x" JobID="c"/></Jobs>)",
         "Job{JobID=a;}", "Job{SharePassword=x;JobID=c;}"},
        {"listed job without entry gets one appended",
         R"(<Job JobID="a" SaveJob="true" DriveType="Share"><Connection SharePassword="pw"/></Job>)",
         R"(<Jobs><Job JobID="a"/></Jobs>)", R"(<Jobs><Job SharePassword="x" JobID="c"/></Jobs>)",
         "Job{JobID=a;DriveType=Share;Connection{}}",
         "Job{SharePassword=x;JobID=c;}Job{SharePassword=pw;JobID=a;}"},
        {"local job with its CSV file on a share: no secret in the file",
         R"(<Job JobID="l" SaveJob="true" DriveType="Local"><Connection ShareServer="csv" SharePassword="cpw"/></Job>)",
         R"(<Jobs/>)", R"(<Jobs/>)", "Job{JobID=l;DriveType=Local;Connection{ShareServer=csv;}}",
         "Job{SharePassword=cpw;JobID=l;}"},
        {"local job without share values leaves the side file alone",
         R"(<Job JobID="l" SaveJob="true" DriveType="Local"><Connection/></Job>)", R"(<Jobs/>)",
         R"(<Jobs><Job SharePassword="old" JobID="l"/></Jobs>)", "Job{JobID=l;DriveType=Local;Connection{}}",
         "Job{SharePassword=old;JobID=l;}"},
        {"share job without a password gets an empty one",
         R"(<Job JobID="s" SaveJob="1" DriveType="Share"/>)", R"(<Jobs/>)", R"(<Jobs/>)",
         "Job{JobID=s;DriveType=Share;}", "Job{SharePassword=;JobID=s;}"},
        {"a save that asks for no reset keeps the stored request",
         R"(<Job JobID="a" SaveJob="true"><ExportOptions ResetMode="Resetted" X="2"/></Job>)",
         R"(<Jobs><Job JobID="a"><ExportOptions ResetMode="Requested" X="1"/></Job></Jobs>)", R"(<Jobs/>)",
         "Job{JobID=a;ExportOptions{ResetMode=Requested;X=2;}}", ""},
        {"a reset request replaces the stored answer",
         R"(<Job JobID="a" SaveJob="true"><ExportOptions ResetMode="None"/></Job>)",
         R"(<Jobs><Job JobID="a"><ExportOptions ResetMode="Resetted"/></Job></Jobs>)", R"(<Jobs/>)",
         "Job{JobID=a;ExportOptions{ResetMode=None;}}", ""},
        {"empty job section keeps every job", "<Job/>", R"(<Jobs><Job JobID="a"/></Jobs>)",
         R"(<Jobs><Job SharePassword="x" JobID="a"/></Jobs>)", "Job{JobID=a;}",
         "Job{SharePassword=x;JobID=a;}"},
    };
    for (const Row& row : rows)
    {
        // Parsed anew for each row, because mergeJob() works directly on the sections it is given
        // and one row's result must not reach the next.
        Zor::Section job = tree(row.job, true);
        Zor::Section fileJobs = tree(row.fileJobs, true);
        Zor::Section sideJobs = tree(row.sideJobs, true);
        mergeJob(job, fileJobs, sideJobs);
        EXPECT_EQ(dump(fileJobs), row.fileAfter) << row.name;
        EXPECT_EQ(dump(sideJobs), row.sideAfter) << row.name;
    }
}

TEST(ConfigurationSaving, GlobalSectionsKeepTheServicesOwnValues)
{
    const Zor::Section file = tree(
        R"(<Connection Server="old" TlsCaFile="/ca.pem" SharePort="4455" InsecureSkipTlsVerification="false"/>)",
        true);
    // The passed values come first in their given order, so "new" replaces "old". The three values
    // that only the file has follow in file order; without this a save would lose them.
    const Zor::Section built = buildGlobalSection("Connection", {{"Server", "new"}, {"Port", "443"}}, file);
    EXPECT_EQ(dump(built),
              "Server=new;Port=443;TlsCaFile=/ca.pem;SharePort=4455;InsecureSkipTlsVerification=false;");

    // The whole file reads back through the same reader.
    const Zor::Section document =
        buildConfiguration(built, Zor::Section("ExportOptions"), Zor::Section("Jobs"));
    Zor::Section reread;
    // Going through text and back makes the writer and the reader prove that they agree on the
    // format.
    ASSERT_TRUE(parseTree(treeText(document), false, &reread));
    const Content content = readContent(reread, Zor::Section(), Zor::Section(), nullptr);
    EXPECT_EQ(content.connection.value("TlsCaFile"), "/ca.pem");
    // A "Jobs" section that is present but empty means no jobs; it must not be taken for a
    // single-job file and converted.
    EXPECT_TRUE(content.jobs.isEmpty());
}

TEST(ConfigurationSaving, OAuthTreeInTheOrderBothProgramsWrite)
{
    // Two of the eight values are passed, and in another order than they are written. The tree
    // still holds all eight in its fixed order, with the missing ones empty.
    const Zor::Section document = buildOAuthTree({{"OAuthClientId", "id"}, {"OAuthAccessToken", "at"}});
    const QByteArray text = treeText(document);
    Zor::Section root;
    ASSERT_TRUE(parseTree(text, true, &root));
    EXPECT_EQ(dump(root),
              "OAuth{OAuthClientSecret=;OAuthAccessToken=at;OAuthRefreshToken=;OAuthAuthorizationUrl=;"
              "OAuthAccessTokenUrl=;OAuthClientId=id;OAuthScope=;OAuthExpirationAt=;}");
}

TEST(HistoryLimits, InvalidValuesAsTheServiceUsesThem)
{
    struct Row
    {
        const char* text;
        LogHistoryAge age;
    };
    // The text must be exactly three numbers separated by semicolons. One bad part discards the
    // whole text: "1;x;2" gives 0, 1, 0 and does not keep its 1 or 2.
    const Row rows[] = {{"0;1;0", {0, 1, 0}}, {"2;3;4", {2, 3, 4}}, {"5", {0, 1, 0}},
                        {"1;x;2", {0, 1, 0}}, {"", {0, 1, 0}},      {"1;2;3;4", {0, 1, 0}}};
    for (const Row& row : rows)
        EXPECT_EQ(logHistoryAgeLimit(QString::fromUtf8(row.text)), row.age) << row.text;
    EXPECT_EQ(logHistoryMegabytes(QStringLiteral("250")), 250);
    // A negative size and a text that is no number both fall back to 100.
    EXPECT_EQ(logHistoryMegabytes(QStringLiteral("-3")), 100);
    EXPECT_EQ(logHistoryMegabytes(QStringLiteral("abc")), 100);
}

TEST(SetupFile, Table)
{
    struct Row
    {
        const char* xml;
        const char* server; // null: not set
        const char* port;
    };
    // The address is split into host and port, and 443 fills in a missing port. Brackets enclose
    // an IPv6 host and are removed, so "[::1]:8443" gives "::1" and "8443". Several colons without
    // brackets are all part of the host, which keeps "fe80::1" whole. An APIServer without an
    // address means the local machine, but without the element nothing is set.
    const Row rows[] = {
        {R"(<Root><Settings><APIServer ip="h:8443"/></Settings></Root>)", "h", "8443"},
        {R"(<Root><Settings><APIServer ip="h"/></Settings></Root>)", "h", "443"},
        {R"(<Root><Settings><APIServer/></Settings></Root>)", "127.0.0.1", "443"},
        {R"(<Root><Settings/></Root>)", nullptr, nullptr},
        {R"(<Root><Settings><APIServer ip="[::1]:8443"/></Settings></Root>)", "::1", "8443"},
        {R"(<Root><Settings><APIServer ip="[::1]"/></Settings></Root>)", "::1", "443"},
        {R"(<Root><Settings><APIServer ip="fe80::1"/></Settings></Root>)", "fe80::1", "443"},
    };
    for (const Row& row : rows)
    {
        SetupValues values;
        ASSERT_TRUE(parseSetupFile(QByteArray(row.xml), &values)) << row.xml;
        // Presence is checked apart from the value, since a missing server and an empty one would
        // otherwise look alike.
        EXPECT_EQ(values.settings.contains("Server"), row.server != nullptr) << row.xml;
        if (row.server)
        {
            EXPECT_EQ(values.settings.value("Server"), QString::fromUtf8(row.server)) << row.xml;
            EXPECT_EQ(values.settings.value("Port"), QString::fromUtf8(row.port)) << row.xml;
        }
    }
    SetupValues values;
    ASSERT_TRUE(parseSetupFile(R"(<S><Settings><Language lang=" de_DE "/>
        <OAuth enabled="true" clientIdentifierSharedKey="sec" scope="sc"/></Settings><Version>7.1</Version></S>)",
                               &values));
    // The blanks around the language code in the file are trimmed, so it can be compared with a
    // plain code.
    EXPECT_EQ(values.language, "de_DE");
    EXPECT_EQ(values.settings.value("OAuthClientSecret"), "sec");
    EXPECT_EQ(values.settings.value("OAuthAccessTokenUrl"), "");
    EXPECT_EQ(values.settings.value("ProductVersion"), "7.1");
    // Text that is not well-formed XML is reported through the return value.
    EXPECT_FALSE(parseSetupFile("<not xml", &values));
}

TEST(GlobalFile, FieldListsTable)
{
    const Zor::Section root = tree(R"(<Global>
        <Configurations>
          <G2 Label="labelB"><E Field="F1" Label="l1" Type="3"/><E Field="" Label="dropped"/></G2>
          <G1 Label="labelA"><E Field="F2" Label="l2" Type="x" Visible="false"/></G1>
          <G3 Label="labelEmpty"><E Field="" /></G3>
          <G4 Label="labelB"><E Field="F9" Label="l9" Type="1"/></G4>
        </Configurations>
        <Metadata><M Label="m"><E Field="C1" Label="c1" Type="6" Visible="true"/></M></Metadata>
        </Global>)",
                                   true);
    // Groups are keyed by their Label, and the element names G1 to G4 play no part. An entry with
    // an empty Field is dropped, and "labelEmpty", left with no entry, does not appear at all.
    // Groups with the same label are not joined: F1 is gone once G4 has replaced G2.
    const FieldLists lists = readFieldLists(root);
    ASSERT_EQ(lists.searchFields.keys(), QStringList({"labelA", "labelB"}));
    // Type "x" is no number and becomes 0. Visible is false only because the file says so; F9 has
    // no such attribute and counts as visible.
    EXPECT_EQ(lists.searchFields.value("labelA"), (QList<FieldDefinition>{{"F2", "l2", 0, false}}));
    // A later group of the same label wins.
    EXPECT_EQ(lists.searchFields.value("labelB"), (QList<FieldDefinition>{{"F9", "l9", 1, true}}));
    EXPECT_EQ(lists.metadataFields.value("m").size(), 1);
    // A missing "Filenames" section gives an empty list and is no error.
    EXPECT_TRUE(lists.filenameFields.isEmpty());
}

TEST(GlobalFile, OnlyCustomerFieldsGetTheirVisibilityWritten)
{
    Zor::Section root = tree(R"(<Global><Metadata>
        <M Label="m"><E Field="C1" Type="6"/><E Field="N1" Type="1"/></M>
        <M2 Label="m2"><E Field="C1" Type="6" Visible="true"/></M2></Metadata>
        <Filenames><F Label="f"><E Field="C1" Type="6"/></F></Filenames></Global>)",
                             true);
    FieldLists lists;
    // Both fields are hidden in the list, but only C1 has the customer type 6, so N1 gets no
    // Visible value in the file.
    lists.metadataFields.insert("m", {{"C1", "l", 6, false}, {"N1", "l", 1, false}});
    // Changes root in place. Entries are matched by field across the whole "Metadata" section and
    // not by group: the list names only "m", yet C1 under "m2" turns from true to false as well.
    applyCustomerVisibility(lists, root);
    EXPECT_EQ(dump(root.getSection("Metadata")), "M{Label=m;E{Field=C1;Type=6;Visible=false;}E{Field=N1;Type="
                                                 "1;}}M2{Label=m2;E{Field=C1;Type=6;Visible=false;}}");
    // The file-name list holds no entry for it: its entries stay.
    EXPECT_EQ(dump(root.getSection("Filenames")), "F{Label=f;E{Field=C1;Type=6;}}");
}
