$ErrorActionPreference='Stop';
