/*
 * Checks what the exception classes carry and under which base classes they can be caught. A table
 * compares the text, the byte message and the null state for the different ways of construction;
 * further tests follow these and the file error through copying, moving and assignment. The last
 * test throws the classes through small functions, so that one list can be tried against several
 * handler types.
 */
#include <Zor/Vyr/CallPoolIdException.h>
#include <Zor/Vyr/DirNotFoundException.h>
#include <Zor/Vyr/FileCloseException.h>
#include <Zor/Vyr/FileCopyException.h>
#include <Zor/Vyr/FileNotFoundException.h>
#include <Zor/Vyr/FileOpenException.h>
#include <Zor/Vyr/FileTypeException.h>
#include <Zor/Vyr/InvalidArgumentException.h>
#include <Zor/Vyr/MachineIdException.h>
#include <Zor/Vyr/MultipleApplicationException.h>
#include <Zor/Vyr/NotImplementedException.h>
#include <Zor/Vyr/RuntimeException.h>
#include <Zor/Vyr/UserInputException.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace
{

using namespace Zor::Vyr;

TEST(ZorException, TextMessageAndNullTable)
{
    // One way of construction with its expected state: messageNull is about the byte message
    // alone, isNull about the exception as a whole.
    struct Case
    {
        const char* name;
        ZorException exception;
        const char* what;
        bool messageNull;
        bool isNull;
    };
    // A plain C string fills only what(), so "x" leaves message() null, while a QByteArray or
    // QString fills both, the QString as UTF-8 (U+00E4 becomes C3 A4). Empty or null C text counts
    // as no text and gives a null exception; an empty but non-null byte array does not.
    const std::vector<Case> cases = {
        {"text", ZorException("x"), "x", true, false},
        {"bytes", ZorException(QByteArray("x")), "x", false, false},
        {"qstring", ZorException(QStringLiteral("Failed to create user working directory /tmp/\u00e4")),
         "Failed to create user working directory /tmp/\xc3\xa4", false, false},
        {"default", ZorException(), "", true, true},
        {"empty text", ZorException(""), "", true, true},
        {"null pointer", ZorException(static_cast<const char*>(nullptr)), "", true, true},
        {"empty bytes", ZorException(QByteArray("")), "", false, false},
        {"machine id default", MachineIdException(), "", true, true},
        {"machine id empty text", MachineIdException(""), "", true, true},
        {"machine id text", MachineIdException("Failed to read MachineID from registry"),
         "Failed to read MachineID from registry", true, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(c.exception.what(), c.what);
        // Nullness is compared on its own because a null QByteArray equals an empty one under ==.
        EXPECT_EQ(c.exception.message().isNull(), c.messageNull);
        // Where a null message is expected the contents are not compared, since what() may hold
        // text all the same.
        if (!c.messageNull)
        {
            EXPECT_EQ(c.exception.message(), QByteArray(c.what));
        }
        EXPECT_EQ(c.exception.isNull(), c.isNull);
    }
}

TEST(ZorException, CopiesKeepTextMessageAndError)
{
    FileOpenException original(QFileDevice::OpenError, QByteArray("cannot open a.txt"));
    FileOpenException copy(original);
    FileOpenException moved(std::move(original));
    // Starts with another error and another text, so an assignment that left either of them alone
    // would show.
    FileOpenException assigned(QFileDevice::NoError, "other");
    assigned = copy;
    // The original is left out because it has been moved from.
    for (const FileOpenException* e : {&copy, &moved, &assigned})
    {
        EXPECT_STREQ(e->what(), "cannot open a.txt");
        EXPECT_EQ(e->message(), QByteArray("cannot open a.txt"));
        EXPECT_EQ(e->error(), QFileDevice::OpenError);
    }
}

TEST(ZorException, FileErrors)
{
    // This class takes no error code in its constructors, and reports NoError.
    EXPECT_EQ(DirNotFoundException("d").error(), QFileDevice::NoError);
    EXPECT_EQ(DirNotFoundException().error(), QFileDevice::NoError);
    EXPECT_EQ(FileOpenException(QFileDevice::OpenError, "o").error(), QFileDevice::OpenError);
    EXPECT_EQ(FileCopyException(QFileDevice::CopyError, QByteArray("c")).error(), QFileDevice::CopyError);
}

TEST(ZorException, CaughtByBaseClasses)
{
    // Functions instead of exception objects, because an object stored or thrown through a base
    // type would lose its own class.
    const std::vector<std::function<void()>> fileThrowers = {
        [] { throw DirNotFoundException("f"); },
        [] { throw FileCloseException(QFileDevice::WriteError, "f"); },
        [] { throw FileCopyException(QFileDevice::CopyError, "f"); },
        [] { throw FileNotFoundException(QFileDevice::OpenError, "f"); },
        [] { throw FileOpenException(QFileDevice::OpenError, "f"); },
        [] { throw FileTypeException(QFileDevice::ReadError, "f"); },
    };
    const std::vector<std::function<void()>> otherThrowers = {
        [] { throw CallPoolIdException("o"); },     [] { throw InvalidArgumentException("o"); },
        [] { throw MachineIdException("o"); },      [] { throw MultipleApplicationException("o"); },
        [] { throw NotImplementedException("o"); }, [] { throw RuntimeException("o"); },
        [] { throw UserInputException("o"); },      [] { throw ZorException("o"); },
    };
    for (const auto& thrower : fileThrowers)
    {
        // EXPECT_THROW tests one type at a time, so the function is called again for the next base
        // class.
        EXPECT_THROW(thrower(), FileException);
        EXPECT_THROW(thrower(), ZorException);
        EXPECT_THROW(thrower(), std::exception);
    }
    for (const auto& thrower : otherThrowers)
    {
        // The FileException handler stands first because the first matching handler wins: behind
        // the ZorException handler it would never be reached, and the flag would stay false even
        // for a file exception.
        bool caughtAsFile = false;
        try
        {
            thrower();
        }
        catch (const FileException&)
        {
            caughtAsFile = true;
        }
        catch (const ZorException& e)
        {
            EXPECT_STREQ(e.what(), "o");
        }
        EXPECT_FALSE(caughtAsFile);
        EXPECT_THROW(thrower(), std::exception);
    }
}

} // namespace
