# The plain core's tests, built for Linux here and for Windows by tests/windows, so the shared
# rules are checked on both. They link zlib themselves, to compress what the gzip decoder
# reads.
set(CORE_TEST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/activation_data_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/status_reply_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/store_urls_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/body_text_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/charset_table_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/media_type_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/preference_file_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/preference_loading_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/preference_folder_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/atomic_file_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/reply_head_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/console_text_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/private_directory_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gzip_body_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/registration_window_test.cpp
)
