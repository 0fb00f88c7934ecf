// The peers of the SOAP tests (fake recording system, child processes), built into this program.
#include "../soap/SoapTestPeers.cpp"
