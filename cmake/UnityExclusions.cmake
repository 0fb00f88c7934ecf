# Sources that compile alone where their library compiles in batches (ZOR_UNITY_LIBS). A source
# belongs here only when it cannot share a unit with the others: it needs a macro set before its
# first system header, or a header it includes defines macros that would change the sources after
# it. A name at file scope that repeats another source's never does: that name is given a name of
# its own, or shared through a header (docs/development.md). No source needs it at present.
function(zor_compile_alone FOLDER)
    set(_files ${ARGN})
    list(TRANSFORM _files PREPEND ${PROJECT_SOURCE_DIR}/${FOLDER}/)
    set_source_files_properties(${_files} DIRECTORY ${PROJECT_SOURCE_DIR}/${FOLDER}
                                PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()
