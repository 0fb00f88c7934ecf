/*
 * Describes one command-line parameter and applies the values found for it. assignValues() turns
 * them into a QVariant according to m_type, stores that as a property of the Qt application
 * object, and then calls the named slot of Application, whose return value decides how processing
 * goes on. Either target may be left out by an empty name.
 */
#include <Zor/Vyr/Parameter.h>

#include <Zor/Vyr/Application.h>

#include <QCoreApplication>
#include <QMetaMethod>

namespace Zor::Vyr
{
namespace
{

// The slot of that name with the given argument types (none, QVariant or QVariantList).
QMetaMethod findSlot(const QObject* object, const QString& name, const QByteArray& argumentType)
{
    // Builds the text by which Qt looks methods up: "setPort" with "QVariant" gives
    // "setPort(QVariant)", and an empty type gives "setPort()". An unknown signature results in an
    // invalid QMetaMethod.
    const QByteArray signature = name.toLatin1() + '(' + argumentType + ')';
    const QMetaObject* meta = object->metaObject();
    const int index = meta->indexOfMethod(QMetaObject::normalizedSignature(signature.constData()));
    return index < 0 ? QMetaMethod() : meta->method(index);
}

} // namespace

Parameter::Parameter(const QString& longName, const QString& shortName, const QString& propertyName,
                     const QString& functionName, Type type, const QString& description)
    : QObject(nullptr), m_longName(longName), m_shortName(shortName), m_description(description),
      m_propertyName(propertyName), m_functionName(functionName), m_type(type)
{
}

Parameter::ProcessState Parameter::assignValues(const QVariantList& values)
{
    QVariant value;
    QByteArray argumentType;
    switch (m_type)
    {
    case Flag:
        value = true;
        break;
    case Value:
        // Without a value the variant stays invalid, and the property and the slot both receive it
        // that way. Further values are ignored.
        if (!values.isEmpty())
            value = values.first();
        argumentType = "QVariant";
        break;
    case ValueList:
        value = QVariant(values);
        argumentType = "QVariantList";
        break;
    default:
        return Unknown;
    }

    Application* application = Application::instance();
    // The property is set before the slot runs, so the slot can already read it. The result of
    // setProperty() is not used, since it is also false when a dynamic property is set.
    if (!m_propertyName.isEmpty() && application && application->coreApplication())
        application->coreApplication()->setProperty(m_propertyName.toLatin1().constData(), value);

    if (m_functionName.isEmpty())
        return Continue;
    if (!application)
        return Error;
    const QMetaMethod slot = findSlot(application, m_functionName, argumentType);
    // The return type is checked first because invoke() writes the slot's result straight into
    // state.
    if (!slot.isValid() || slot.returnMetaType() != QMetaType::fromType<ProcessState>())
        return Error;

    ProcessState state = Error;
    bool invoked = false;
    switch (m_type)
    {
    case Flag:
        // A direct call runs the slot in this thread before invoke() returns; a queued call could
        // not deliver a return value.
        invoked = slot.invoke(application, Qt::DirectConnection,
                              Q_RETURN_ARG(Zor::Vyr::Parameter::ProcessState, state));
        break;
    case Value:
        invoked = slot.invoke(application, Qt::DirectConnection,
                              Q_RETURN_ARG(Zor::Vyr::Parameter::ProcessState, state), Q_ARG(QVariant, value));
        break;
    case ValueList:
        invoked =
            slot.invoke(application, Qt::DirectConnection,
                        Q_RETURN_ARG(Zor::Vyr::Parameter::ProcessState, state), Q_ARG(QVariantList, values));
        break;
    }
    return invoked ? state : Error;
}

int Parameter::maxValues() const
{
    // The stored maximum counts just for types other than Flag and Value, whose limits of 0 and 1
    // are fixed.
    switch (m_type)
    {
    case Flag:
        return 0;
    case Value:
        return 1;
    default:
        return m_maxValues;
    }
}

bool Parameter::operator==(const Parameter& other) const
{
    return m_longName == other.m_longName && m_shortName == other.m_shortName &&
           m_propertyName == other.m_propertyName && m_functionName == other.m_functionName &&
           m_type == other.m_type;
}

Parameter& Parameter::operator=(const Parameter& other)
{
    m_longName = other.m_longName;
    m_shortName = other.m_shortName;
    m_propertyName = other.m_propertyName;
    m_functionName = other.m_functionName;
    m_type = other.m_type;
    return *this;
}

} // namespace Zor::Vyr
