#include "window/FerrowConfigGUI.h"

namespace Zor::Vyr
{

FerrowConfigGUI::FerrowConfigGUI(QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("FerrowConfig"));
    resize(1000, 750);
}

FerrowConfigGUI::~FerrowConfigGUI() = default;

} // namespace Zor::Vyr
