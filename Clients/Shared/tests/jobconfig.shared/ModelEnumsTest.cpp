// The model enumerations: every key with its number, in order, and the names they are registered
// under. Keys are file and wire values, so this table is the contract with stored files.

#include <Zor/Vyr/ModelEnums.h>

#include <QMetaType>
#include <QStringList>

#include <gtest/gtest.h>

using namespace Zor::Vyr;

namespace
{

// One row is the whole expectation for one class. The first test walks its meta object against the
// key list, and the second builds the registered type name from className and enumName, so a new
// enumeration is covered by both once it has a row.
struct EnumRow
{
    // Compared by address with what the meta type system returns, so it has to be the class's own
    // staticMetaObject.
    const QMetaObject* meta;
    // Written without the namespace; the tests put "Zor::Vyr::" in front.
    const char* className;
    // Not unique by itself: ModelExportItem and ModelExportItemOld both call theirs ExportItems
    // and differ only in the key for 3.
    const char* enumName;
    // "Key=number ..." in registered order; "@FIELDS" for the field names built below.
    const char* keys;
};

// Numbers are spelled out because they do not follow from the position everywhere: H264 is the
// fourth key but has 4, Undefined is the seventh with 99, and Invalid starts its list at -1.
const EnumRow kRows[] = {
    {&ModelExportFormat::staticMetaObject, "ModelExportFormat", "ExportFormats", "Wave=0 MP3=1 MP4=2"},
    {&ModelWaveCompression::staticMetaObject, "ModelWaveCompression", "WaveCompression",
     "PCM16=0 ALAW=1 MLAW=2 H264=4"},
    {&ModelExportItem::staticMetaObject, "ModelExportItem", "ExportItems",
     "WaveAndMetadata=0 WaveOnly=1 MetadataOnly=2 TTLOnly=3"},
    {&ModelExportItemOld::staticMetaObject, "ModelExportItemOld", "ExportItems",
     "WaveAndMetadata=0 WaveOnly=1 MetadataOnly=2 CsvOnly=3"},
    {&ModelMetaFormat::staticMetaObject, "ModelMetaFormat", "MetaFormat",
     "Flat=0 Structured=1 Csv=2 CsvSingleFile=3"},
    {&ModelJobStatus::staticMetaObject, "ModelJobStatus", "JobStatus", "Deactivate=0 Activate=1"},
    {&ModelResetMode::staticMetaObject, "ModelResetMode", "ResetModes", "None=0 Requested=1 Resetted=2"},
    {&ModelOccurMode::staticMetaObject, "ModelOccurMode", "OccurModes",
     "Immediately=0 Once=1 Every=2 Daily=3 Weekly=4 Monthly=5 Undefined=99"},
    {&ModelEverMode::staticMetaObject, "ModelEverMode", "EverModes",
     "Minutes_5=0 Minutes_10=1 Minutes_15=2 Minutes_30=3 Minutes_60=4"},
    {&ModelDriveType::staticMetaObject, "ModelDriveType", "DriveType", "Local=0 Share=1 Azure=2"},
    {&ModelDeleteRecordings::staticMetaObject, "ModelDeleteRecordings", "DeleteRecordings",
     "Never=0 After=1"},
    {&ModelCsvDelimiter::staticMetaObject, "ModelCsvDelimiter", "CsvDelimiters",
     "Semikolon=0 Comma=1 Tabulator=2 LineFeed=3 Other=4"},
    {&ModelTimeZone::staticMetaObject, "ModelTimeZone", "TimeZones", "UTC=0 LC=1"},
    {&ModelDurationFormat::staticMetaObject, "ModelDurationFormat", "DurationFormats", "Time=0 Iso=1"},
    {&ModelLogFilter::staticMetaObject, "ModelLogFilter", "LogFilters", "Info=0 Debug=1 Trace=2"},
    {&ModelStatusItem::staticMetaObject, "ModelStatusItem", "StatusItems",
     "CollectCount=0 CollectCurrent=1 DownloadCount=2 DownloadCurrent=3 DownloadSucceeds=4 DownloadErrors=5 "
     "NextExecution=6 MetadataFiles=7 CsvFiles=8 ConnectionStatus=9 TTLChanges=10"},
    {&ConnectionStatusMode::staticMetaObject, "ConnectionStatusMode", "ConnectionStatus",
     "Disconnected=0 Connected=1 Connecting=2"},
    {&ModelFieldName::staticMetaObject, "ModelFieldName", "FieldNames", "@FIELDS"},
    {&ModelComparisionMode::staticMetaObject, "ModelComparisionMode", "ComparisionModes",
     "None=0 IsEqual=1 IsNotEqual=2 IsGreaterOrEqual=3 IsGreaterThan=4 IsLesserOrEqual=5 IsLesserThan=6 "
     "IsInList=7 IsNotInList=8 LiesBetweenMinAndMax=9 BeginsWith=10 BeginsNotWith=11 EndsWith=12 "
     "EndsNotWith=13 Contains=14 ContainsNot=15 DayRanges=16"},
    {&ModelDayRange::staticMetaObject, "ModelDayRange", "DayRanges",
     "LastHalfHour=0 LastHour=1 HOURS_12=2 Today=3 HOURS_24=4 Yesterday=5 LastWeek=6 LastMonth=7 HOURS_2=8 "
     "HOURS_6=9 WEEKS_2=10 DAYS_180=11"},
    {&ModelArchiveMode::staticMetaObject, "ModelArchiveMode", "ArchiveModes", "NotArchived=0 Archived=1"},
    {&ModelConversationType::staticMetaObject, "ModelConversationType", "ConversationTypes",
     "Phone=0 WorkItem=1 Text=2 Mail=3 Chat=4"},
    {&ModelConversationDirection::staticMetaObject, "ModelConversationDirection", "ConversationDirections",
     "Inbound=0 Outbound=1 Internal=2 Unknown=3"},
    {&ModelParticipantType::staticMetaObject, "ModelParticipantType", "ParticipantTypes",
     "Internal=0 External=1 Unknown=2"},
    {&ModelRecordingType::staticMetaObject, "ModelRecordingType", "RecordingType",
     "Voice=0 Screen=1 Text=2 Mail=3 Chat=4 Video=5 ConversationData=6"},
    {&ModelCheckSumResult::staticMetaObject, "ModelCheckSumResult", "CheckSumResult",
     "Unknown=0 NotSupportedAlgorithm=1 Mismatch=2 NoCheckSum=3 Match=4"},
    {&ModelWebServiceErrors::staticMetaObject, "ModelWebServiceErrors", "WebServiceErrors",
     "OPERATION_USCORESUCCESSFUL=0 OPERATION_USCOREUNSUCCESSFUL=1 BAD_USCOREINPUT_USCOREDATA=2 "
     "LOGIN_USCOREOK=3 LOGIN_USCOREINVALID_USCORECREDENTIALS=4 LOGIN_USCORELICENSE_USCOREINVALID=5 "
     "LOGIN_USCOREFAILED=6 LOGIN_USCOREACCOUNT_USCORELOCKED=7 PERMISSION_USCORENO_USCORESUPERUSER=8 "
     "PERMISSION_USCOREFUNCTION_USCORENOT_USCOREALLOWED=9 PERMISSION_USCOREOK=10 MARSHALL_USCOREERROR=11 "
     "MARSHALL_USCOREOK=12 UNMARSHALL_USCOREERROR=13 NO_USCOREEXPORTER_USCOREOUTPUT=14"},
    {&ModelRSMessageType::staticMetaObject, "ModelRSMessageType", "MessageType",
     "LoginCommand=0 LoginCommandResultEvent=1 LogoutCommand=2 LogoutCommandResultEvent=3 "
     "LoadConversationCommand=4 LoadConversationCommandResultEvent=5 VersionControlCommand=6 "
     "DigitalSignatureChecksumUpdateEvent=7 ExportProgressEvent=8"},
    {&ModelRSResultCode::staticMetaObject, "ModelRSResultCode", "ResultCode",
     "RC_OK=0 RC_OK_DATA_CHANGED=1 RC_FAILED=2"},
    {&ModelRSBinaryMessageType::staticMetaObject, "ModelRSBinaryMessageType", "BinaryMessageType",
     "Invalid=-1 Error=0 Text=1 Binary=2 Json=3"},
    {&ModelRSLoadType::staticMetaObject, "ModelRSLoadType", "LoadType", "Replay=1 Save=2"},
    {&ModelRSConversationType::staticMetaObject, "ModelRSConversationType", "ConversationType",
     "Unknown=0 Conversation=1 Participant=2 AgentSession=3 ConversationSection=5"},
    {&ModelRSRecordingReplayType::staticMetaObject, "ModelRSRecordingReplayType", "RecordingReplayType",
     "All=0 Audio=1 Screen=2 Text=3 Chat=4 Video=5"},
};

// The field names: 36 conversation fields, four roles with seven attributes each, 30 customer
// fields.
QList<QPair<QString, int>> fieldNameKeys()
{
    // The adjacent literals join into one text that is split at single blanks, so each piece
    // except the last must end in a blank. Without it two names would fuse into one and every
    // later field would move down by one number.
    const QStringList conversation =
        QStringLiteral(
            "ConversationID ParticipantViewID ConversationDirection ConversationType Participants StartTime "
            "EndTime Created LastUpdated DeleteTime Duration DTMFSequence Archived Comment TransactionID "
            "CustomerID DataStart Litigation RingingCount RingingDuration HoldCount HoldDuration "
            "ConnectedCount "
            "ConnectedDuration ConnectedConsultationCount FailedConsultationCount RequestedConsultationCount "
            "ConsultationRequestConversationID SilenceCount SilenceDuration PacketLossCount "
            "PacketLossDuration "
            "DecryptionErrorCount DecryptionErrorDuration StreamMissingCount StreamMissingDuration")
            .split(QLatin1Char(' '));
    // The order of appending decides the numbers: these fields take 0 to 35.
    QStringList all = conversation;
    // The role is the outer loop, so the seven attributes of one role stay together: Viewer takes
    // 36 to 42, Caller 43 to 49, Called 50 to 56 and First 57 to 63.
    for (const char* role : {"Viewer", "Caller", "Called", "First"})
        for (const char* attribute :
             {"PBXAgentID", "Phone", "FirstName", "LastName", "PNumber", "PBXID", "PBXName"})
            all << QString::fromLatin1(role) + QString::fromLatin1(attribute);
    // Two digits with a leading zero, counted from 1: CustomCP01 is 64 and CustomCP30 is 93.
    for (int i = 1; i <= 30; ++i)
        all << QStringLiteral("CustomCP%1").arg(i, 2, 10, QLatin1Char('0'));
    // Position and number are the same here, which holds as long as this enumeration has no gaps.
    // A field put anywhere but at the end would renumber all that follow it.
    QList<QPair<QString, int>> keys;
    for (int i = 0; i < all.size(); ++i)
        keys.append({all[i], i});
    return keys;
}

// Turns a row into (key, number) pairs in registered order. The marker row is handed to
// fieldNameKeys(); any other is parsed, for example "UTC=0 LC=1" into (UTC, 0) and (LC, 1).
QList<QPair<QString, int>> expectedKeys(const EnumRow& row)
{
    // Wrapped in a QByteArray so that the text is compared and not the address of the literal.
    if (QByteArray(row.keys) == "@FIELDS")
        return fieldNameKeys();
    QList<QPair<QString, int>> keys;
    for (const QString& pair : QString::fromLatin1(row.keys).split(QLatin1Char(' ')))
    {
        const QStringList parts = pair.split(QLatin1Char('='));
        // Each pair needs its "=", as parts[1] is read unchecked. toInt() takes the minus of
        // "Invalid=-1", but yields 0 for text that is no number, so a slip in the table shows up
        // as a wrong 0.
        keys.append({parts[0], parts[1].toInt()});
    }
    return keys;
}

} // namespace

// Checks the static meta objects alone and needs no registration. Keys are compared by position,
// by number and through both lookups, so a renamed, moved, added or renumbered key fails.
TEST(ModelEnums, EveryClassHoldsExactlyItsTable)
{
    // Catches a row lost from the table, which the loop below could not notice. Adding an
    // enumeration means adding its row and raising this number.
    ASSERT_EQ(std::size(kRows), 33u);
    for (const EnumRow& row : kRows)
    {
        SCOPED_TRACE(row.className);
        const QMetaObject* meta = row.meta;
        EXPECT_EQ(QByteArray(meta->className()), QByteArray("Zor::Vyr::") + row.className);
        // Address equality shows that QObject is the direct base, which also means that all
        // entries below the offsets used next are QObject's.
        EXPECT_EQ(meta->superClass(), &QObject::staticMetaObject);
        // One enumeration and nothing else of its own.
        ASSERT_EQ(meta->enumeratorCount() - meta->enumeratorOffset(), 1);
        // Count and offset are equal when the class adds nothing; the inherited entries, such as
        // deleteLater() and objectName, lie below the offset.
        EXPECT_EQ(meta->methodCount(), meta->methodOffset());
        EXPECT_EQ(meta->propertyCount(), meta->propertyOffset());
        // The offset is the index of the first enumeration the class declares itself, and the
        // assertion above made sure that there is one.
        const QMetaEnum en = meta->enumerator(meta->enumeratorOffset());
        EXPECT_STREQ(en.name(), row.enumName);
        // A flag type would also accept combined keys such as "A|B", and a scoped one would be a
        // different C++ type for those who use its keys unqualified.
        EXPECT_FALSE(en.isFlag());
        EXPECT_FALSE(en.isScoped());
        EXPECT_EQ(meta->indexOfEnumerator(row.enumName), meta->enumeratorOffset());

        const auto keys = expectedKeys(row);
        // Has to stop the test on a mismatch, because the loop indexes both lists with the same i.
        ASSERT_EQ(en.keyCount(), keys.size());
        for (int i = 0; i < keys.size(); ++i)
        {
            EXPECT_EQ(QString::fromLatin1(en.key(i)), keys[i].first) << "position " << i;
            EXPECT_EQ(en.value(i), keys[i].second) << keys[i].first.toStdString();
            // keyToValue() returns -1 for an unknown key, which is also the real number of
            // Invalid, so only this flag tells the two apart.
            bool ok = false;
            EXPECT_EQ(en.keyToValue(keys[i].first.toLatin1().constData(), &ok), keys[i].second);
            EXPECT_TRUE(ok);
            // valueToKey() can name one key per number, so the way back works because no two keys
            // in a row share a number.
            EXPECT_EQ(QString::fromLatin1(en.valueToKey(keys[i].second)), keys[i].first);
        }
    }
}

// Covers lookup by text, where a type is found by a name at run time instead of through its C++
// type.
TEST(ModelEnums, RegisteredUnderFullAndShortNames)
{
    // Comes before the lookups, since QMetaType::fromName() finds such a type only after it has
    // been registered.
    registerModelEnumTypes();
    for (const EnumRow& row : kRows)
    {
        const QByteArray fullName = QByteArray("Zor::Vyr::") + row.className + "::" + row.enumName;
        SCOPED_TRACE(fullName.constData());
        const QMetaType type = QMetaType::fromName(fullName);
        // Stops here for an unknown name, as the checks after it would say nothing about an
        // invalid type.
        ASSERT_TRUE(type.isValid());
        EXPECT_EQ(QByteArray(type.name()), fullName);
        EXPECT_TRUE(type.flags().testFlag(QMetaType::IsEnumeration));
        // For an enumeration this is the meta object of the class around it, which leads from the
        // type back to its keys.
        EXPECT_EQ(type.metaObject(), row.meta);
    }
    // These four are also looked up without the namespace. The expected side is built from the C++
    // type, so a short name that led to another enumeration would show.
    const std::pair<const char*, QMetaType> shortNames[] = {
        {"ModelResetMode::ResetModes", QMetaType::fromType<ModelResetMode::ResetModes>()},
        {"ModelExportFormat::ExportFormats", QMetaType::fromType<ModelExportFormat::ExportFormats>()},
        {"ModelWaveCompression::WaveCompression",
         QMetaType::fromType<ModelWaveCompression::WaveCompression>()},
        {"ModelStatusItem::StatusItems", QMetaType::fromType<ModelStatusItem::StatusItems>()},
    };
    // Ids are compared because an alias has its own text but resolves to the same type; an unknown
    // name would give id 0.
    for (const auto& [name, type] : shortNames)
        EXPECT_EQ(QMetaType::fromName(name).id(), type.id()) << name;
}

// The lookup is case sensitive, trims nothing and takes no numbers as text. A result of -1 means
// "no such key" except for BinaryMessageType, where "Invalid" gives the same -1 as a valid key.
TEST(ModelEnums, KeyLookupIsExactAndUnknownTextReadsMinusOne)
{
    // The lookups run while the table is built, so one array can hold results from different
    // enumerations as plain integers.
    struct Case
    {
        int actual;
        int expected;
        const char* what;
    };
    const Case cases[] = {
        {enumFromKey<ModelResetMode::ResetModes>(QStringLiteral("Resetted")), 2, "Resetted"},
        {enumFromKey<ModelResetMode::ResetModes>(QStringLiteral("Reset")), -1, "Reset"},
        {enumFromKey<ModelResetMode::ResetModes>(QStringLiteral("resetted")), -1, "case matters"},
        {enumFromKey<ModelResetMode::ResetModes>(QStringLiteral("None")), 0, "None of ResetModes"},
        {enumFromKey<ModelResetMode::ResetModes>(QString()), -1, "empty text"},
        {enumFromKey<ModelResetMode::ResetModes>(QStringLiteral("2")), -1, "a number is no key"},
        {enumFromKey<ModelResetMode::ResetModes>(QStringLiteral(" Resetted")), -1, "blank"},
        {enumFromKey<ModelComparisionMode::ComparisionModes>(QStringLiteral("None")), 0, "None of modes"},
        {enumFromKey<ModelComparisionMode::ComparisionModes>(QStringLiteral("DayRanges")), 16, "DayRanges"},
        {enumFromKey<ModelOccurMode::OccurModes>(QStringLiteral("Undefined")), 99, "Undefined"},
        {enumFromKey<ModelCsvDelimiter::CsvDelimiters>(QStringLiteral("Semikolon")), 0, "Semikolon"},
        {enumFromKey<ModelCsvDelimiter::CsvDelimiters>(QStringLiteral("Semicolon")), -1, "Semicolon"},
        {enumFromKey<ModelParticipantType::ParticipantTypes>(QStringLiteral("Unknown")), 2, "Unknown (p)"},
        {enumFromKey<ModelConversationDirection::ConversationDirections>(QStringLiteral("Unknown")), 3,
         "Unknown (d)"},
        {enumFromKey<ModelRSBinaryMessageType::BinaryMessageType>(QStringLiteral("Invalid")), -1, "Invalid"},
        {enumFromKey<ModelFieldName::FieldNames>(QStringLiteral("CustomCP01")), 64, "CustomCP01"},
        {enumFromKey<ModelFieldName::FieldNames>(QStringLiteral("CustomCP1")), -1, "CustomCP1"},
        {exportFormatFromKey(QStringLiteral("MP4")), 2, "MP4"},
        {exportFormatFromKey(QStringLiteral("mp4")), -1, "mp4"},
        {waveCompressionFromKey(QStringLiteral("H264")), 4, "H264"},
        {jobStatusFromKey(QStringLiteral("Activate")), 1, "Activate"},
        {jobStatusFromKey(QStringLiteral("Active")), -1, "Active"},
    };
    // Rows are told apart by their text in the failure message, which is why the two "Unknown"
    // rows carry a letter.
    for (const Case& c : cases)
        EXPECT_EQ(c.actual, c.expected) << c.what;
}

// The direction from number to key, tried at the end of a list, in gaps, below the first number
// and at a negative one.
TEST(ModelEnums, NumberWithoutKeyGivesEmptyText)
{
    // 36 conversation fields, 28 role fields and 30 customer fields make 94 keys numbered from 0,
    // so 93 is the last and 94 the first without a key.
    EXPECT_EQ(enumKey<ModelFieldName::FieldNames>(93), QStringLiteral("CustomCP30"));
    EXPECT_TRUE(enumKey<ModelFieldName::FieldNames>(94).isEmpty());
    // A gap in the middle: MLAW is 2 and H264 is 4. For OccurModes the gap runs from 6 to 98, and
    // LoadType has nothing below 1.
    EXPECT_TRUE(enumKey<ModelWaveCompression::WaveCompression>(3).isEmpty());
    EXPECT_TRUE(enumKey<ModelOccurMode::OccurModes>(6).isEmpty());
    EXPECT_TRUE(enumKey<ModelRSLoadType::LoadType>(0).isEmpty());
    // A negative number is looked up like any other and is not taken as a mark for "unknown".
    EXPECT_EQ(enumKey<ModelRSBinaryMessageType::BinaryMessageType>(-1), QStringLiteral("Invalid"));
}

TEST(ModelEnums, WebServiceErrorTextDropsUscore)
{
    // The key is LOGIN_USCOREINVALID_USCORECREDENTIALS; taking out each "USCORE" leaves the
    // underscore before it, so the words stay separated by one.
    EXPECT_EQ(webServiceErrorText(4), QStringLiteral("LOGIN_INVALID_CREDENTIALS"));
    EXPECT_EQ(webServiceErrorText(9), QStringLiteral("PERMISSION_FUNCTION_NOT_ALLOWED"));
    EXPECT_EQ(webServiceErrorText(0), QStringLiteral("OPERATION_SUCCESSFUL"));
    // The last key is 14, so 15 has no text to shorten and stays empty.
    EXPECT_TRUE(webServiceErrorText(15).isEmpty());
}
