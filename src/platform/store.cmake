target_sources(platform PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/registry_store.h ${CMAKE_CURRENT_LIST_DIR}/registry_store.cpp
    ${CMAKE_CURRENT_LIST_DIR}/integer_text.h ${CMAKE_CURRENT_LIST_DIR}/integer_text.cpp
    ${CMAKE_CURRENT_LIST_DIR}/system_beep.cpp
)
