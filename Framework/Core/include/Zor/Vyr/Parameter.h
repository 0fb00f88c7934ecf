#pragma once

#include <Zor/Vyr/CoreExport.h>

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>

namespace Zor::Vyr
{

// One command-line parameter: a long name (after "--"), a short name (after "-"), a value
// kind, the dynamic property of the core application that receives the value and the slot of
// the application object that is invoked by name with it.
class ZOR_CORE_EXPORT Parameter : public QObject
{
    Q_OBJECT

public:
    // Value kind of a parameter.
    enum Type
    {
        Flag = 0,     // no value; its value is true
        Value = 1,    // the first following word
        ValueList = 2 // all following words, as a list
    };
    Q_ENUM(Type)

    // Result of a parameter's slot and of reading the command line.
    enum ProcessState
    {
        Continue = 0, // go on
        Done = 1,     // a one-shot action was carried out; stop without running
        Error = 2,    // stop
        Unknown = 3   // no such parameter; reported, then treated as Continue
    };
    Q_ENUM(ProcessState)

    // A parameter with its six values; no parent.
    Parameter(const QString& longName, const QString& shortName, const QString& propertyName,
              const QString& functionName, Type type, const QString& description);

    // The long name (after "--"); may be empty.
    const QString& getLongName() const { return m_longName; }
    // The short name (after "-"); may be empty.
    const QString& getShortName() const { return m_shortName; }
    // The help text, lines separated by line feeds; empty keeps it out of the help.
    const QString& getDescription() const { return m_description; }
    // The dynamic property of the core application that receives the value; empty for none.
    const QString& getPropertyName() const { return m_propertyName; }
    // The application slot invoked with the value; empty for none.
    const QString& getFunctionName() const { return m_functionName; }
    // The value kind.
    Type getType() const { return m_type; }

    // Sets the long name.
    void setLongName(const QString& longName) { m_longName = longName; }
    // Sets the short name.
    void setShortName(const QString& shortName) { m_shortName = shortName; }
    // Sets the property name.
    void setPropertyName(const QString& propertyName) { m_propertyName = propertyName; }
    // Sets the slot name.
    void setFunctionName(const QString& functionName) { m_functionName = functionName; }
    // Sets the value kind.
    void setType(Type type) { m_type = type; }
    // The most words the parameter takes: none for a Flag, one for a Value, for a ValueList
    // its limit (-1: any number).
    int maxValues() const;
    // Limits the words a ValueList takes (-1: any number); a word beyond them is a usage error.
    void setMaxValues(int count) { m_maxValues = count; }

    // Sets the property and invokes the slot with the value made from the words; the slot's
    // result, Continue without a slot, Error when the slot cannot be invoked.
    ProcessState assignValues(const QVariantList& values);

    // Equal names, property, slot and kind; the description takes no part.
    bool operator==(const Parameter& other) const;
    // Copies names, property, slot and kind; the description stays.
    Parameter& operator=(const Parameter& other);

private:
    QString m_longName;
    QString m_shortName;
    QString m_description;
    QString m_propertyName;
    QString m_functionName;
    Type m_type;
    int m_maxValues = -1;
};

} // namespace Zor::Vyr
