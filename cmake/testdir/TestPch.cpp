// The source the precompiled header of a library's test programs is made with.
