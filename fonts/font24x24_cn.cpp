// Generated font table goes here.
