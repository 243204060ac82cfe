try{[Console]::OutputEncoding=[System.Text.Encoding]::UTF8}catch{};
