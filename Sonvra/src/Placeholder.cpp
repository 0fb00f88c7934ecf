// Keeps the library non-empty until its first class lands.
namespace Zor { int sonvraPlaceholder = 0; }
