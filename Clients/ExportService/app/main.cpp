/*
 * Hands the process to ZorMain and logs whatever exception escapes it before rethrowing.
 */
#include "app/FerrowMain.h"

#include <Zor/Vyr/CrashHandler.h>

#include <exception>

int main(int argc, char* argv[])
{
    try
    {
        return Zor::Vyr::ZorMain(argc, argv);
    }
    catch (...)
    {
        Zor::Vyr::logUncaughtExceptionBeforeCrash(std::current_exception());
        throw;
    }
}
