window.signedScript = 1;
