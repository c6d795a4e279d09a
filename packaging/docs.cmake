# The documents a user reads, as paths under the source tree: installed
# under the doc folder (Linux) or beside the programs (Windows) in that same
# layout, so the links between them stay whole. The developer's documents
# (docs/ARCHITECTURE.md, docs/DEVELOPMENT.md) are not among them, and
# nothing here may link to them: doc_links_test checks these pages alone.
set(quar_user_docs
    README.md
    docs/USER_GUIDE.md
    docs/COMMAND_LINE.md
    docs/ADMINISTRATOR.md
    docs/WINDOWS.md
    docs/PERFORMANCE.md
    docs/RECORD_STORE.md
    docs/window.png)

# Installs quar_user_docs under DESTINATION, each in its folder.
function(quar_install_user_docs destination)
  foreach(doc IN LISTS quar_user_docs)
    get_filename_component(folder "${doc}" DIRECTORY)
    install(FILES ${PROJECT_SOURCE_DIR}/${doc} DESTINATION "${destination}/${folder}")
  endforeach()
endfunction()
