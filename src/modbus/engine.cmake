target_sources(modbus_engine PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/engine_host.cpp
    ${CMAKE_CURRENT_LIST_DIR}/reply_texts.h
    ${CMAKE_CURRENT_LIST_DIR}/reply_texts.cpp
    ${CMAKE_CURRENT_LIST_DIR}/reply_checks.cpp
    ${CMAKE_CURRENT_LIST_DIR}/transactions.cpp
)
