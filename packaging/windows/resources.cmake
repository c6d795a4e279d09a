# quar_windows_resources(TARGET DESCRIPTION): the program's icon, version
# information (from the project's version) and manifest, compiled into it.
set(QUAR_PRODUCT "QUAR ZT utility")
set(QUAR_PUBLISHER "QUAR ZT developers")
set(quar_windows_dir ${CMAKE_CURRENT_LIST_DIR})

function(quar_windows_resources target description)
  set(QUAR_RC_NAME ${target})
  set(QUAR_RC_FILE ${target}.exe)
  set(QUAR_RC_DESCRIPTION ${description})
  set(QUAR_RC_ICON ${quar_windows_dir}/quar-zt.ico)
  set(QUAR_RC_MANIFEST ${quar_windows_dir}/program.manifest)
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.rc)
  configure_file(${quar_windows_dir}/program.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
  # The compiler of resources does not see what the .rc reads.
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS "${QUAR_RC_ICON};${QUAR_RC_MANIFEST}")
endfunction()
