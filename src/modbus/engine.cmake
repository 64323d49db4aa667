target_sources(modbus_engine PRIVATE)
