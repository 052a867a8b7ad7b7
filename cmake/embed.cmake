# qm_embed(<target> <symbol> <file>): compiles <file> into <target> as
#   namespace quillmoor::embedded { extern const unsigned char <symbol>[]; extern const std::size_t <symbol>_size; }
# (declare them where they are used; src/embedded.h holds the shared ones).
set(QM_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/embed_file.cmake)

function(qm_embed target symbol file)
  set(out ${CMAKE_BINARY_DIR}/embedded/${symbol}.cpp)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DIN=${file} -DOUT=${out} -DSYMBOL=${symbol} -P ${QM_EMBED_SCRIPT}
    DEPENDS ${file} ${QM_EMBED_SCRIPT}
    COMMENT "Embedding ${file}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
endfunction()
