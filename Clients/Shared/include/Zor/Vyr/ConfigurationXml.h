#pragma once

#include <Zor/Section.h>

#include <QByteArray>
#include <QString>

#include <optional>

// Reading the XML files of the job configuration ("Config.xml" and the texts of its side files)
// as both programs must: also a file that a Windows tool saved as UTF-16, and with the reason when
// a file cannot be read.
namespace Zor::Vyr::ConfigurationXml
{

// The bytes as the tree reader takes them. UTF-16 text (after its byte-order mark, or without
// one, beginning with "<?" in UTF-16) becomes UTF-8 with a byte-order mark and a declaration
// that say so: the tree reader knows no UTF-16. Other bytes stay as they are. Nothing, with the
// reason in error, for UTF-16 text that is broken.
std::optional<QByteArray> readerText(const QByteArray& bytes, QString* error = nullptr);

// Where and why the text (as readerText gives it) is no well-formed XML: "line L, column C: ...";
// empty when no fault is found.
QString xmlFault(const QByteArray& text);

// Parses the bytes into the tree; rootOnly makes the root element's children the tree's. False
// with the reason in error (broken UTF-16, an empty text, or where the XML is broken); the tree
// is left as it was.
bool parse(const QByteArray& bytes, bool rootOnly, Zor::Section* tree, QString* error = nullptr);

// Reads the file whole and parses it as parse does. The file is opened without waiting for a
// writer and refused unless it is a regular file. False with the reason in error (the system's
// for a file that cannot be opened or read).
bool readFile(const QString& path, bool rootOnly, Zor::Section* tree, QString* error = nullptr);

} // namespace Zor::Vyr::ConfigurationXml
